// The PC keyboard's codes: characters by layout, the rest by key with its BIOS scan code.
// Ctrl codes follow the layout's key; Alt codes follow the physical key, as the BIOS did.
#include "key_map.h"

#include "pc_keys_table.h"  // made by the build from pc_keys.json

#include <iterator>
#include <optional>

namespace volley {

namespace {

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

// Alt+letter and Alt+digit give the key's scan code (its place on the keyboard).
std::optional<KeyText> alt_code(SDL_Scancode sc) {
    for (const pc_keys::AltKey& k : pc_keys::alt_keys)
        if (k.scancode == sc) return ext(k.scan);
    return std::nullopt;
}

std::vector<KeyText> texts(const pc_keys::Code& c) {
    if (c.size == 0) return {};
    return {c.size == 1 ? chr(c.bytes[0]) : ext(c.bytes[1])};
}

std::optional<KeyText> ctrl_code(const KeyStroke& k) {
    const SDL_Keycode kc = k.keycode;
    if (kc >= SDLK_a && kc <= SDLK_z) return chr(1 + (kc - SDLK_a));
    for (const pc_keys::CtrlKey& c : pc_keys::ctrl_keys)
        if (c.keycode == kc) return c.size == 1 ? chr(c.bytes[0]) : ext(c.bytes[1]);
    // Layouts without Latin letters: the key's place decides, as for Ctrl on such a PC.
    if (kc >= 128 && k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z)
        return chr(1 + (k.scancode - SDL_SCANCODE_A));
    return std::nullopt;
}

// Keys that carry no character of their own, whatever the modifiers: the first modifier of the
// key's list that is held decides.
std::optional<std::vector<KeyText>> special_key(const KeyStroke& k) {
    const bool num_lock = k.mods & KMOD_NUM;
    for (const pc_keys::SpecialKey& key : pc_keys::special_keys) {
        // With NumLock on, the keypad's digits come as text.
        if (key.scancode != k.scancode || (key.keypad && num_lock)) continue;
        for (int i = key.first; i < key.first + key.count; ++i) {
            const pc_keys::Code& c = pc_keys::special_codes[i];
            if (c.when == pc_keys::Modifier::none ||
                (c.when == pc_keys::Modifier::shift && (k.mods & KMOD_SHIFT)) ||
                (c.when == pc_keys::Modifier::ctrl && (k.mods & KMOD_CTRL)) ||
                (c.when == pc_keys::Modifier::alt && (k.mods & KMOD_ALT)))
                return texts(c);
        }
        return std::vector<KeyText>{};
    }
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
    for (std::size_t i = 0; i < std::size(pc_keys::cp437_high); ++i)
        if (pc_keys::cp437_high[i] == c) return static_cast<std::uint8_t>(128 + i);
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
