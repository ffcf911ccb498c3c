// The replay player's keys in the window: which keystroke is which control, the speeds' pace and
// names, and the position as the notice writes it.
#include <gtest/gtest.h>

#include "player_keys.h"

namespace volley {
namespace {

// Shift, Num Lock and Caps Lock leave a key its control, as Shift with the right arrow still gives
// forward, while Ctrl, Alt or the GUI key turns the same arrow, space or Home into none.
TEST(PlayerKeysTest, KeystrokesAreTheirControlsAndModifiedOnesNone) {
    const struct {
        SDL_Keycode key;
        Uint16 mods;
        PlayerControl control;
    } cases[] = {
        {SDLK_SPACE, KMOD_NONE, PlayerControl::pause},
        {SDLK_LEFT, KMOD_NONE, PlayerControl::back},
        {SDLK_RIGHT, KMOD_LSHIFT, PlayerControl::forward},
        {SDLK_COMMA, KMOD_NONE, PlayerControl::frame_back},
        {SDLK_LESS, KMOD_RSHIFT, PlayerControl::frame_back},  // a layout's shifted comma
        {SDLK_PERIOD, KMOD_NONE, PlayerControl::frame_forward},
        {SDLK_MINUS, KMOD_NONE, PlayerControl::slower},
        {SDLK_KP_MINUS, KMOD_NUM, PlayerControl::slower},
        {SDLK_EQUALS, KMOD_NONE, PlayerControl::faster},
        {SDLK_PLUS, KMOD_LSHIFT, PlayerControl::faster},
        {SDLK_HOME, KMOD_NONE, PlayerControl::start},
        {SDLK_END, KMOD_CAPS, PlayerControl::end},
        // The window's own keys, and the game's, are no controls.
        {SDLK_RIGHT, KMOD_LCTRL, PlayerControl::none},
        {SDLK_SPACE, KMOD_LALT, PlayerControl::none},
        {SDLK_HOME, KMOD_LGUI, PlayerControl::none},
        {SDLK_ESCAPE, KMOD_NONE, PlayerControl::none},
        {SDLK_q, KMOD_NONE, PlayerControl::none},
        {SDLK_UP, KMOD_NONE, PlayerControl::none},
    };
    for (const auto& c : cases) {
        // A fresh stroke for each case, with just the keycode and modifiers filled in, so no
        // expected control rests on a scancode.
        KeyStroke k;
        k.keycode = c.key;
        k.mods = c.mods;
        EXPECT_EQ(player_control(k), c.control) << "key " << c.key << " mods " << c.mods;
    }
}

TEST(PlayerKeysTest, SpeedsAndPositionsAsShown) {
    // The speed is a power of two: 3 plays 2 to the 3rd, 8 seconds of the recording in one real
    // second, and -2 plays a quarter of one.
    const Time second = time_per_second;
    EXPECT_EQ(played_in(second, 0), second);
    EXPECT_EQ(played_in(second, 3), 8 * second);
    EXPECT_EQ(played_in(second, -2), second / 4);
    EXPECT_EQ(speed_name(-2), "1/4x");
    EXPECT_EQ(speed_name(0), "1x");
    EXPECT_EQ(speed_name(3), "8x");
    EXPECT_EQ(position_text(0), "0:00.000");
    EXPECT_EQ(position_text(83 * second + 456 * time_per_ms), "1:23.456");
    // 3723 s is 1 h, 2 min and 3 s. Once there are hours the minutes take two digits; below an
    // hour, 83 s is written 1:23 with no hour in front.
    EXPECT_EQ(position_text(3723 * second + 4 * time_per_ms), "1:02:03.004");
    EXPECT_EQ(position_text(time_per_ms - 1), "0:00.000") << "a moment shows the ms it is in";
}

}  // namespace
}  // namespace volley
