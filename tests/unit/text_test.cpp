// Text on the graphics screen: cells of 8x14 from the cursor rightwards, each repainted whole,
// the cursor left after the last character, and nothing else on the screen touched.
#include <gtest/gtest.h>

#include <string_view>

#include "fake_host.h"
#include "font.h"

namespace volley::test {
namespace {

// True when the cell at (row, column) shows exactly the glyph of `ch`, 15 on 0.
bool cell_shows(const Framebuffer& fb, int row, int column, char ch) {
    const std::uint8_t* rows = glyph(static_cast<std::uint8_t>(ch));
    // Rows and columns count from 1: row 24, column 3 has its top left pixel at x = 8 * 2 = 16, y
    // = 14 * 23 = 322.
    const int x0 = 8 * (column - 1), y0 = 14 * (row - 1);
    for (int r = 0; r < 14; ++r)
        for (int c = 0; c < 8; ++c) {
            // The top bit of each glyph byte is the leftmost pixel. Unlit bits must read 0, so
            // leftovers from earlier drawing fail too.
            const int want = (rows[r] & (0x80 >> c)) ? 15 : 0;
            if (fb.pixel(x0 + c, y0 + r) != want) return false;
        }
    return true;
}

TEST(Text, PrintsIntoCellsFromTheCursorAndLeavesItAfterTheText) {
    Rig rig;
    Platform& p = rig.platform;
    p.set_text_position(24, 3);
    EXPECT_EQ(count_colour(p.screen(), 15), 0) << "setting the position draws nothing";
    const std::string_view text = "*** WINNER ***";
    p.print_text(text);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(cell_shows(p.screen(), 24, 3 + i, text[i])) << i;
    EXPECT_EQ(p.screen().cursor_row(), 24);
    EXPECT_EQ(p.screen().cursor_column(), 17);
    // Row 24, columns 3..16 are x 16..127, y 322..335.
    const Extent e = extent_of(p.screen(), 15);
    // Bounds rather than exact edges, since a glyph need not reach the border of its cell. They
    // catch lit pixels outside the text, which cell_shows does not look at.
    EXPECT_GE(e.x1, 16);
    EXPECT_LE(e.x2, 127);
    EXPECT_GE(e.y1, 322);
    EXPECT_LE(e.y2, 335);
}

TEST(Text, ConsecutivePrintsContinueOnTheSameRow) {
    Rig rig;
    Platform& p = rig.platform;
    p.set_text_position(2, 78);
    p.print_text("AB");
    p.print_text("C");
    EXPECT_TRUE(cell_shows(p.screen(), 2, 78, 'A'));
    EXPECT_TRUE(cell_shows(p.screen(), 2, 79, 'B'));
    EXPECT_TRUE(cell_shows(p.screen(), 2, 80, 'C'));
    EXPECT_EQ(p.screen().cursor_row(), 2) << "no line end is written";
    // Column 80 covers x 632..639, the last on the screen; the cursor rests one past it instead of
    // wrapping.
    EXPECT_EQ(p.screen().cursor_column(), 81);
}

TEST(Text, BlanksPaintTheirCellsBlackAndTouchNothingElse) {
    Rig rig;
    Platform& p = rig.platform;
    // On a black screen painted blanks could not be told from untouched pixels.
    p.fill_pixel_box(0, 0, 639, 349, 15);
    p.set_text_position(24, 64);
    p.print_text("              ");
    const Framebuffer& fb = p.screen();
    EXPECT_TRUE(area_is(fb, 504, 322, 615, 335, 0));
    // The 14 blanks cover 14 * 8 = 112 by 14 pixels, x 504..615. As that area is all black, an
    // equal total leaves no black pixel elsewhere.
    EXPECT_EQ(count_colour(fb, 0), 14 * 8 * 14);
    EXPECT_TRUE(area_is(fb, 503, 322, 503, 335, 15));
    EXPECT_TRUE(area_is(fb, 616, 322, 616, 335, 15));
    EXPECT_TRUE(area_is(fb, 504, 321, 615, 321, 15));
    EXPECT_TRUE(area_is(fb, 504, 336, 615, 336, 15));
}

TEST(Text, CharacterRepaintsTheWholeCell) {
    Rig rig;
    Platform& p = rig.platform;
    // Exactly the cell at row 24, column 3, so the unlit pixels of the W have to be cleared.
    p.fill_pixel_box(16, 322, 23, 335, 15);
    p.set_text_position(24, 3);
    p.print_text("W");
    EXPECT_TRUE(cell_shows(p.screen(), 24, 3, 'W'));
}

TEST(Text, ClearScreenBlanksEverythingAndHomesTheCursor) {
    Rig rig;
    Platform& p = rig.platform;
    p.fill_pixel_box(0, 0, 639, 349, 15);
    p.set_text_position(24, 64);
    p.clear_screen();
    EXPECT_EQ(count_colour(p.screen(), 0), 640 * 350);
    EXPECT_EQ(p.screen().cursor_row(), 1);
    EXPECT_EQ(p.screen().cursor_column(), 1);
}

}  // namespace
}  // namespace volley::test
