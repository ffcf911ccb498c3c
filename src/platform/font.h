// The game's own 8x14 character font, one byte a row, the leftmost pixel in the top bit.
// Covers printable ASCII (32..126); every other code shows as a blank cell.
#pragma once

#include <cstdint>

namespace volley {

inline constexpr int font_first_char = 32;
inline constexpr int font_last_char = 126;
inline constexpr int glyph_rows = 14;

// The 14 rows of a character's glyph.
const std::uint8_t* glyph(std::uint8_t ch);

}  // namespace volley
