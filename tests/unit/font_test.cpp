// Checks the 8x14 font: printable glyphs have ink, keep their spacing column and differ from each
// other; other codes are blank; and a printed line repaints exactly its cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "font.h"
#include "framebuffer.h"

namespace volley {
namespace {

bool is_blank(const std::uint8_t* rows) {
    for (int r = 0; r < glyph_rows; ++r) {
        if (rows[r] != 0) return false;
    }
    return true;
}

TEST(Font, PrintableGlyphsHaveInkAndKeepTheRightColumnBlank) {
    for (int ch = font_first_char + 1; ch <= font_last_char; ++ch) {
        const std::uint8_t* rows = glyph(static_cast<std::uint8_t>(ch));
        EXPECT_FALSE(is_blank(rows)) << "char " << ch;
        for (int r = 0; r < glyph_rows; ++r) {
            EXPECT_EQ(rows[r] & 0x01, 0) << "char " << ch << " row " << r;
        }
    }
}

TEST(Font, SpaceAndEveryNonPrintableCodeAreBlank) {
    for (int ch = 0; ch < 256; ++ch) {
        if (ch > font_first_char && ch <= font_last_char) continue;
        EXPECT_TRUE(is_blank(glyph(static_cast<std::uint8_t>(ch)))) << "char " << ch;
    }
}

TEST(Font, PrintableGlyphsAreAllDifferent) {
    for (int a = font_first_char; a <= font_last_char; ++a) {
        const std::uint8_t* ga = glyph(static_cast<std::uint8_t>(a));
        for (int b = a + 1; b <= font_last_char; ++b) {
            const std::uint8_t* gb = glyph(static_cast<std::uint8_t>(b));
            bool same = true;
            for (int r = 0; r < glyph_rows && same; ++r) same = ga[r] == gb[r];
            EXPECT_FALSE(same) << "chars " << a << " and " << b;
        }
    }
}

// The winner line on a screen painted grey beforehand: its 14 cells, x 16..127 and y 322..335,
// are redrawn in glyph ink 15 on 0, and not a pixel beyond them changes.
TEST(Font, WinnerLineRepaintsExactlyItsCells) {
    const std::string text = "*** WINNER ***";
    Framebuffer fb;
    fb.clear();
    fb.fill_box(0, 0, screen_width - 1, screen_height - 1, 7);
    fb.set_text_position(24, 3);
    fb.print_text(text);

    int ink = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const bool inside = x >= 16 && x <= 127 && y >= 322 && y <= 335;
            int expected = 7;
            if (inside) {
                const int cell = (x - 16) / cell_width;
                const std::uint8_t bits = glyph(static_cast<std::uint8_t>(text[cell]))[y - 322];
                expected = (bits & (0x80 >> ((x - 16) % cell_width))) ? 15 : 0;
                ink += expected == 15;
            }
            ASSERT_EQ(fb.pixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
    EXPECT_GT(ink, 0);
}

}  // namespace
}  // namespace volley
