// The PC keyboard's codes: characters by layout, the rest by key with its BIOS scan code.
// Ctrl codes follow the layout's key; Alt codes follow the physical key, as the BIOS did.
#include "key_map.h"

#include <array>
#include <optional>

namespace volley {

namespace {

// Unicode of the PC's characters 128..255.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decodes UTF-8, skipping malformed bytes.
std::vector<char32_t> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= s.size()) {
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb >> 6) != 2) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        i += ok ? extra + 1 : 1;
        if (ok) out.push_back(c);
    }
    return out;
}

KeyText ext(int scan) {
    return KeyText::extended(static_cast<std::uint8_t>(scan));
}
KeyText chr(int code) {
    return KeyText::character(static_cast<std::uint8_t>(code));
}

struct NavCodes {
    SDL_Scancode key, keypad;
    int plain, ctrl;
};
// Grey keys and their keypad twins (NumLock off); Ctrl codes as the enhanced BIOS gives them.
constexpr NavCodes nav_keys[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 71, 119},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 72, 141},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 73, 132},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 75, 115},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 77, 116},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 79, 117},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 80, 145},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 81, 118},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 82, 146},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 83, 147},
};

// Alt+letter and Alt+digit give the key's scan code (its place on the keyboard).
std::optional<KeyText> alt_code(SDL_Scancode sc) {
    static constexpr SDL_Scancode top[] = {
        SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
        SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P};
    static constexpr SDL_Scancode home[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D,
                                            SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,
                                            SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
    static constexpr SDL_Scancode bottom[] = {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C,
                                              SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N,
                                              SDL_SCANCODE_M};
    for (int i = 0; i < 10; ++i)
        if (sc == top[i]) return ext(16 + i);
    for (int i = 0; i < 9; ++i)
        if (sc == home[i]) return ext(30 + i);
    for (int i = 0; i < 7; ++i)
        if (sc == bottom[i]) return ext(44 + i);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return ext(120 + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_MINUS) return ext(130);
    if (sc == SDL_SCANCODE_EQUALS) return ext(131);
    return std::nullopt;
}

std::optional<KeyText> ctrl_code(const KeyStroke& k) {
    const SDL_Keycode kc = k.keycode;
    if (kc >= SDLK_a && kc <= SDLK_z) return chr(1 + (kc - SDLK_a));
    switch (kc) {
        case SDLK_LEFTBRACKET:
            return chr(27);
        case SDLK_BACKSLASH:
            return chr(28);
        case SDLK_RIGHTBRACKET:
            return chr(29);
        case SDLK_6:
            return chr(30);
        case SDLK_MINUS:
            return chr(31);
        case SDLK_2:
            return ext(3);
        default:
            break;
    }
    // Layouts without Latin letters: the key's place decides, as for Ctrl on such a PC.
    if (kc >= 128 && k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z)
        return chr(1 + (k.scancode - SDL_SCANCODE_A));
    return std::nullopt;
}

// Keys that carry no character of their own, whatever the modifiers.
std::optional<std::vector<KeyText>> special_key(const KeyStroke& k) {
    const bool ctrl = k.mods & KMOD_CTRL, shift = k.mods & KMOD_SHIFT;
    const bool alt = k.mods & KMOD_ALT;
    const bool num_lock = k.mods & KMOD_NUM;
    using V = std::vector<KeyText>;
    const SDL_Scancode sc = k.scancode;
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            return V{chr(27)};
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return V{chr(ctrl ? 10 : 13)};
        case SDL_SCANCODE_BACKSPACE:
            return V{chr(ctrl ? 127 : 8)};
        case SDL_SCANCODE_TAB:
            if (shift) return V{ext(15)};
            if (ctrl || alt) return V{};
            return V{chr(9)};
        case SDL_SCANCODE_PAUSE:
            return ctrl ? V{ext(0)} : V{};
        case SDL_SCANCODE_F11:
        case SDL_SCANCODE_F12: {
            const int i = sc - SDL_SCANCODE_F11;
            return V{ext((alt ? 139 : ctrl ? 137 : shift ? 135 : 133) + i)};
        }
        default:
            break;
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        const int i = sc - SDL_SCANCODE_F1;
        return V{ext((alt ? 104 : ctrl ? 94 : shift ? 84 : 59) + i)};
    }
    for (const NavCodes& n : nav_keys) {
        // With NumLock on, the keypad's digits come as text.
        if (sc == n.key || (sc == n.keypad && !num_lock)) return V{ext(ctrl ? n.ctrl : n.plain)};
    }
    if (sc == SDL_SCANCODE_KP_5 && !num_lock) return V{};
    return std::nullopt;
}

bool has_text_of_its_own(const KeyStroke& k) {
    // AltGr (the right Alt of many layouts) makes characters; a plain right Alt repeats the key's.
    const auto chars = decode_utf8(k.text);
    if (chars.size() != 1) return !chars.empty();
    const char32_t c = chars[0];
    const SDL_Keycode kc = k.keycode;
    const char32_t upper = (kc >= SDLK_a && kc <= SDLK_z) ? static_cast<char32_t>(kc - 32) : kc;
    return c != static_cast<char32_t>(kc) && c != upper;
}

}  // namespace

std::uint8_t pc_character_code(char32_t c) {
    if (c >= 32 && c < 127) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < cp437_high.size(); ++i)
        if (cp437_high[i] == c) return static_cast<std::uint8_t>(128 + i);
    return 0;
}

bool is_fullscreen_toggle(const KeyStroke& key) {
    return (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
           (key.mods & KMOD_ALT) && !(key.mods & (KMOD_CTRL | KMOD_SHIFT));
}

std::vector<KeyText> translate_text(std::string_view utf8) {
    std::vector<KeyText> out;
    for (char32_t c : decode_utf8(utf8)) {
        const std::uint8_t code = pc_character_code(c);
        if (code) out.push_back(chr(code));
    }
    return out;
}

std::vector<KeyText> translate_key(const KeyStroke& key) {
    if (auto special = special_key(key)) return *special;
    const bool ctrl = key.mods & KMOD_CTRL;
    const bool left_alt = key.mods & KMOD_LALT;
    const bool right_alt = key.mods & KMOD_RALT;
    if (ctrl && !left_alt && !right_alt) {
        if (auto c = ctrl_code(key)) return {*c};
        return {};
    }
    if (left_alt || (right_alt && !has_text_of_its_own(key))) {
        if (ctrl) return {};
        if (auto a = alt_code(key.scancode)) return {*a};
        return {};
    }
    return translate_text(key.text);
}

}  // namespace volley
