// Placeholder glyphs until the font is drawn: a box for every printable character.
#include "font.h"

namespace volley {

namespace {
constexpr std::uint8_t blank[glyph_rows] = {};
constexpr std::uint8_t box[glyph_rows] = {0, 0, 0x7E, 0x42, 0x42, 0x42, 0x42,
                                          0x42, 0x42, 0x42, 0x7E, 0, 0, 0};
}  // namespace

const std::uint8_t* glyph(std::uint8_t ch) {
    if (ch <= font_first_char || ch > font_last_char) return blank;
    return box;
}

}  // namespace volley
