// How a keystroke on the window becomes the key texts of a PC keyboard.
// Pure translation from SDL's key codes, so that the table can be tested without a display.
#pragma once

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <string_view>
#include <vector>

#include "key_text.h"

namespace volley {

// One key press (or auto-repeat) as SDL tells it: the physical key, the key of the layout,
// the modifiers held, and the text that the layout made of it (empty when none).
struct KeyStroke {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode keycode = SDLK_UNKNOWN;
    Uint16 mods = KMOD_NONE;
    std::string_view text;
};

// True for the keystroke that toggles full screen instead of reaching the game.
bool is_fullscreen_toggle(const KeyStroke& key);

// The key texts of one keystroke: usually one, none for keys the PC gives nothing for
// (modifiers, dead keys), more only when an input method commits several characters.
std::vector<KeyText> translate_key(const KeyStroke& key);

// Text that arrives with no keystroke of its own (an input method's commit).
std::vector<KeyText> translate_text(std::string_view utf8);

// The PC's character code (code page 437) of a Unicode character; 0 when it has none.
std::uint8_t pc_character_code(char32_t c);

}  // namespace volley
