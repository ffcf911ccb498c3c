// The window's keystrokes as PC key texts: characters by layout, codes by key and modifier.
// Cases are written as SDL would report them on X11.
#include <gtest/gtest.h>

#include <string>

#include "key_map.h"

namespace volley {
namespace {

// An empty text means that the keystroke made no character, which is how the table marks keys like
// F1 and the dead key. Pass literals as the text, because the table keeps its strokes long after
// this call has returned.
KeyStroke stroke(SDL_Scancode sc, SDL_Keycode kc, Uint16 mods = KMOD_NONE, const char* text = "") {
    return {sc, kc, mods, text};
}
// Wraps the usual answer, a single key, in the list that translate_key gives. Rows whose keystroke
// must give nothing use an empty list instead.
std::vector<KeyText> one(KeyText k) {
    return {k};
}
// Takes an int so that rows can use character literals and plain numbers alike. The cast keeps
// only the low byte, so codes must lie in 0 to 255; the upper half, such as 130 for e acute, needs
// the unsigned type.
KeyText ch(int c) {
    return KeyText::character(static_cast<std::uint8_t>(c));
}
// The number is the second byte of a two-byte key text, as the shared cases below show by passing
// bytes[1]. It is a separate space from ch: ch(30) is Ctrl+6, while ex(30) is Alt+A.
KeyText ex(int s) {
    return KeyText::extended(static_cast<std::uint8_t>(s));
}

// One row of the table: a keystroke and the complete list of keys it must give.
struct Case {
    // Shown when the row fails, so it should say which rule the row covers.
    const char* name;
    KeyStroke key;
    std::vector<KeyText> expected;
};

// Makes each row a test of its own, so one failing row does not stop the others from running.
class KeyTable : public testing::TestWithParam<Case> {};

// Compares whole lists, so a surplus key fails a row just as a wrong or absent one does.
TEST_P(KeyTable, GivesThePcKeyText) {
    const Case& c = GetParam();
    EXPECT_EQ(translate_key(c.key), c.expected) << c.name;
}

// Rows often test the ends of a run of codes: plain F1 to F10 go from 59 to 68, but F11 and F12
// jump to 133 and 134, and Alt+Q to Alt+P go from 16 to 25. Others come in pairs that differ in
// one input only: right Alt on Q gives a character when the text is "@", but Alt's code 16 when
// the text is the key's own "q". Keep both halves of such a pair, since either alone would pass
// with a simpler rule.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        // Characters come from the layout's text, so Shift, Caps Lock and the layout decide.
        Case{"q", stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_NONE, "q"), one(ch('q'))},
        Case{"Shift+q", stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT, "Q"), one(ch('Q'))},
        Case{"CapsLock q", stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_CAPS, "Q"), one(ch('Q'))},
        Case{"French layout: the A key at Q's place", stroke(SDL_SCANCODE_Q, SDLK_a, 0, "a"),
             one(ch('a'))},
        Case{"space", stroke(SDL_SCANCODE_SPACE, SDLK_SPACE, 0, " "), one(ch(' '))},
        Case{"German AltGr+q is @", stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "@"), one(ch('@'))},
        Case{"e acute in the PC's characters", stroke(SDL_SCANCODE_2, 0xE9, 0, "\xC3\xA9"),
             one(ch(130))},
        Case{"a character the PC lacks",
             stroke(SDL_SCANCODE_E, SDLK_e, KMOD_RALT, "\xE2\x82\xAC"),
             {}},
        Case{"keypad digit with NumLock", stroke(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8"),
             one(ch('8'))},
        // Keys without a character.
        Case{"Escape", stroke(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), one(ch(27))},
        Case{"Enter", stroke(SDL_SCANCODE_RETURN, SDLK_RETURN), one(ch(13))},
        Case{"keypad Enter", stroke(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), one(ch(13))},
        Case{"Ctrl+Enter", stroke(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), one(ch(10))},
        Case{"Backspace", stroke(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), one(ch(8))},
        Case{"Ctrl+Backspace", stroke(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_RCTRL),
             one(ch(127))},
        Case{"Tab", stroke(SDL_SCANCODE_TAB, SDLK_TAB), one(ch(9))},
        Case{"Shift+Tab", stroke(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), one(ex(15))},
        Case{"F1", stroke(SDL_SCANCODE_F1, SDLK_F1), one(ex(59))},
        Case{"F10", stroke(SDL_SCANCODE_F10, SDLK_F10), one(ex(68))},
        Case{"F11", stroke(SDL_SCANCODE_F11, SDLK_F11), one(ex(133))},
        Case{"F12", stroke(SDL_SCANCODE_F12, SDLK_F12), one(ex(134))},
        Case{"Shift+F1", stroke(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT), one(ex(84))},
        Case{"Ctrl+F10", stroke(SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL), one(ex(103))},
        Case{"Alt+F1", stroke(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT), one(ex(104))},
        Case{"Home", stroke(SDL_SCANCODE_HOME, SDLK_HOME), one(ex(71))},
        Case{"Up", stroke(SDL_SCANCODE_UP, SDLK_UP), one(ex(72))},
        Case{"PgUp", stroke(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), one(ex(73))},
        Case{"Left", stroke(SDL_SCANCODE_LEFT, SDLK_LEFT), one(ex(75))},
        Case{"Right", stroke(SDL_SCANCODE_RIGHT, SDLK_RIGHT), one(ex(77))},
        Case{"End", stroke(SDL_SCANCODE_END, SDLK_END), one(ex(79))},
        Case{"Down", stroke(SDL_SCANCODE_DOWN, SDLK_DOWN), one(ex(80))},
        Case{"PgDn", stroke(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), one(ex(81))},
        Case{"Ins", stroke(SDL_SCANCODE_INSERT, SDLK_INSERT), one(ex(82))},
        Case{"Del", stroke(SDL_SCANCODE_DELETE, SDLK_DELETE), one(ex(83))},
        Case{"keypad 8 without NumLock is Up", stroke(SDL_SCANCODE_KP_8, SDLK_KP_8), one(ex(72))},
        Case{"keypad . without NumLock is Del", stroke(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD),
             one(ex(83))},
        Case{"Ctrl+Left", stroke(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), one(ex(115))},
        Case{"Ctrl+Right", stroke(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL), one(ex(116))},
        Case{"Ctrl+End", stroke(SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL), one(ex(117))},
        Case{"Ctrl+PgDn", stroke(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL), one(ex(118))},
        Case{"Ctrl+Home", stroke(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL), one(ex(119))},
        Case{"Ctrl+PgUp", stroke(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL), one(ex(132))},
        Case{"Ctrl+Break", stroke(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), one(ex(0))},
        Case{"Pause alone gives nothing", stroke(SDL_SCANCODE_PAUSE, SDLK_PAUSE), {}},
        // Ctrl follows the layout's key; the text that X makes of it is not used.
        Case{"Ctrl+a", stroke(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), one(ch(1))},
        Case{"Ctrl+c", stroke(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), one(ch(3))},
        Case{"Ctrl+z", stroke(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL), one(ch(26))},
        Case{"Ctrl+[", stroke(SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL), one(ch(27))},
        Case{"Ctrl+\\", stroke(SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, KMOD_LCTRL), one(ch(28))},
        Case{"Ctrl+]", stroke(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL),
             one(ch(29))},
        Case{"Ctrl+6", stroke(SDL_SCANCODE_6, SDLK_6, KMOD_LCTRL), one(ch(30))},
        Case{"Ctrl+-", stroke(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LCTRL), one(ch(31))},
        Case{"Ctrl+Shift+-", stroke(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LCTRL | KMOD_LSHIFT, "_"),
             one(ch(31))},
        Case{"German layout: minus at the slash key",
             stroke(SDL_SCANCODE_SLASH, SDLK_MINUS, KMOD_LCTRL), one(ch(31))},
        Case{"Cyrillic layout: Ctrl by the key's place", stroke(SDL_SCANCODE_Q, 0x0439, KMOD_LCTRL),
             one(ch(17))},
        Case{"Ctrl+1 gives nothing", stroke(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), {}},
        // Alt follows the physical key.
        Case{"Alt+Q", stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, "q"), one(ex(16))},
        Case{"Alt+P", stroke(SDL_SCANCODE_P, SDLK_p, KMOD_LALT, "p"), one(ex(25))},
        Case{"Alt+A", stroke(SDL_SCANCODE_A, SDLK_a, KMOD_LALT, "a"), one(ex(30))},
        Case{"Alt+L", stroke(SDL_SCANCODE_L, SDLK_l, KMOD_LALT, "l"), one(ex(38))},
        Case{"Alt+Z", stroke(SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, "z"), one(ex(44))},
        Case{"Alt+M", stroke(SDL_SCANCODE_M, SDLK_m, KMOD_LALT, "m"), one(ex(50))},
        Case{"Alt+1", stroke(SDL_SCANCODE_1, SDLK_1, KMOD_LALT, "1"), one(ex(120))},
        Case{"Alt+9", stroke(SDL_SCANCODE_9, SDLK_9, KMOD_LALT, "9"), one(ex(128))},
        Case{"Alt+0", stroke(SDL_SCANCODE_0, SDLK_0, KMOD_LALT, "0"), one(ex(129))},
        Case{"Alt+-", stroke(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LALT, "-"), one(ex(130))},
        Case{"Alt+=", stroke(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT, "="), one(ex(131))},
        Case{"right Alt that makes the key's own letter is Alt",
             stroke(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, "q"), one(ex(16))},
        Case{"Alt+comma gives nothing", stroke(SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LALT, ","), {}},
        // Keys that make nothing.
        Case{"Shift alone", stroke(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), {}},
        Case{"a dead key", stroke(SDL_SCANCODE_EQUALS, SDLK_EQUALS), {}}));

// The cases that the page's test runs too (src/common/pc_key_cases.json).
struct SharedCase {
    const char* name;
    SDL_Scancode scancode;
    const char* key;   // the layout's text for a character, else the key's name
    const char* base;  // the layout's key unshifted: the keycode
    // A set of letters, in any order, that shared_stroke turns into modifier bits: S Shift, C
    // Ctrl, A left Alt, G right Alt, N NumLock.
    const char* mods;
    // The length of the expected key text: 1 for a character, 2 for an extended key, 0 when the
    // keystroke gives nothing.
    int size;
    // With size 1 the code is in bytes[0]; with size 2 it is in bytes[1].
    int bytes[2];
};
// The included rows are positional initialisers, so they must follow the order of the fields
// above; reordering the struct means changing whatever produces the rows.
constexpr SharedCase shared_cases[] = {
#include "pc_key_cases.inc"
};

// The first character of UTF-8 text, 0 for none.
char32_t first_character(std::string_view s) {
    if (s.empty()) return 0;
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparison and the shifts.
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return b;
    // The lead byte tells how many bytes follow: 110xxxxx one, 1110xxxx two, anything else is
    // taken as three. Nothing is validated, so the cases must hold well-formed UTF-8.
    const int extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : 3;
    // Drops the length bits of the lead byte, then each following byte adds six bits. For C3 A9,
    // extra is 1, C3 & 1F is 3, and 3 << 6 | 29 gives E9, e acute.
    char32_t c = b & (0x3F >> extra);
    // The size check ends the loop at the end of a text that is cut short, instead of reading past
    // it.
    for (int k = 1; k <= extra && k < static_cast<int>(s.size()); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return c;
}

// Builds the stroke SDL would report from the page's description of a key. Length tells characters
// from names: "q" is one byte and e acute starts at or above 0x80, so both become text, while
// "ArrowUp" is longer ASCII and leaves the text empty.
KeyStroke shared_stroke(const SharedCase& c) {
    // These views point at the strings of the constant table, so the text in the returned stroke
    // stays valid after this function ends.
    const std::string_view mods = c.mods, key = c.key;
    Uint16 m = KMOD_NONE;
    if (mods.find('S') != std::string_view::npos) m |= KMOD_LSHIFT;
    if (mods.find('C') != std::string_view::npos) m |= KMOD_LCTRL;
    if (mods.find('A') != std::string_view::npos) m |= KMOD_LALT;
    if (mods.find('G') != std::string_view::npos) m |= KMOD_RALT;  // AltGr, as X reports it
    if (mods.find('N') != std::string_view::npos) m |= KMOD_NUM;
    // A named key (Escape, ArrowUp) has no text; a character is its own text.
    const bool character = !key.empty() && first_character(key) != 0 &&
                           (key.size() == 1 || static_cast<unsigned char>(key[0]) >= 0x80);
    // SDL's keycode for a character key is the unshifted character's code point. An empty base
    // gives 0, and the keycode is then derived from the scancode.
    const char32_t base = first_character(c.base);
    return {c.scancode, base ? static_cast<SDL_Keycode>(base) : SDL_SCANCODE_TO_KEYCODE(c.scancode),
            m, character ? key : std::string_view{}};
}

TEST(SharedKeyCases, GiveWhatThePageGives) {
    for (const SharedCase& c : shared_cases) {
        // Stays empty for size 0, so such a case demands that no key comes out.
        std::vector<KeyText> expected;
        if (c.size == 1) expected = one(ch(c.bytes[0]));
        // Only the second byte is passed on; the first merely marks the text as extended.
        if (c.size == 2) expected = one(ex(c.bytes[1]));
        EXPECT_EQ(translate_key(shared_stroke(c)), expected) << c.name;
    }
}

// Both Enter keys and both Alts count. The refusals take away one condition at a time: no
// modifier, Ctrl in place of Alt, and Alt with another key.
TEST(FullscreenToggle, IsAltEnterOnly) {
    EXPECT_TRUE(is_fullscreen_toggle(stroke(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)));
    EXPECT_TRUE(is_fullscreen_toggle(stroke(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT)));
    EXPECT_FALSE(is_fullscreen_toggle(stroke(SDL_SCANCODE_RETURN, SDLK_RETURN)));
    EXPECT_FALSE(is_fullscreen_toggle(stroke(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL)));
    EXPECT_FALSE(is_fullscreen_toggle(stroke(SDL_SCANCODE_A, SDLK_a, KMOD_LALT)));
}

TEST(TextWithoutKeystroke, EachCharacterIsAKey) {
    EXPECT_EQ(translate_text("ab"), (std::vector<KeyText>{ch('a'), ch('b')}));
    // Two-byte characters must each become one key, not two: u umlaut is 129 and sharp s is 225 in
    // the PC's set.
    EXPECT_EQ(translate_text("\xC3\xBC\xC3\x9F"), (std::vector<KeyText>{ch(129), ch(225)}));
    // Broken UTF-8 is skipped rather than taken for characters.
    EXPECT_EQ(translate_text("\xC3"), std::vector<KeyText>{});
    // FF can never start a UTF-8 character; skipping must resume at the very next byte, or the x
    // would be lost. The escape ends before the x because x is not a hex digit.
    EXPECT_EQ(translate_text("\xFFx"), std::vector<KeyText>{ch('x')});
}

// A result of 0 means that the PC has no such character, so callers cannot treat it as a code.
TEST(PcCharacterCode, CoversAsciiAndTheUpperHalf) {
    EXPECT_EQ(pc_character_code(U'~'), 126);
    // 128 and 255 are the two ends of the upper half, which catches a table shifted by one.
    EXPECT_EQ(pc_character_code(U'\u00C7'), 128);
    EXPECT_EQ(pc_character_code(U'\u00A3'), 156);
    EXPECT_EQ(pc_character_code(U'\u00A0'), 255);
    // Code 127 is not reachable as a character, although the key table expects it from
    // Ctrl+Backspace.
    EXPECT_EQ(pc_character_code(0x7F), 0);
    // The euro sign has no code, which matches the table's row where typing it gives no key.
    EXPECT_EQ(pc_character_code(U'\u20AC'), 0);
}

}  // namespace
}  // namespace volley
