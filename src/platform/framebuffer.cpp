// Text on the graphics screen: whole cells, colour 15 on colour 0.
#include "framebuffer.h"

#include "font.h"

namespace volley {

// Turns text into pixels, one whole cell a character, so old contents never show through.
void Framebuffer::draw_cell(int row, int column, std::uint8_t ch) {
    if (row < 1 || row > text_rows || column < 1 || column > text_columns) return;
    // Text may cover a remembered box, and fill_box would then wrongly skip repainting it.
    forget_painted();
    const std::uint8_t* rows = glyph(ch);
    const int x0 = (column - 1) * cell_width;
    const int y0 = (row - 1) * cell_height;
    for (int r = 0; r < cell_height; ++r) {
        std::uint8_t* out = pixels_.data() + (y0 + r) * screen_width + x0;
        for (int c = 0; c < cell_width; ++c) out[c] = (rows[r] & (0x80 >> c)) ? 15 : 0;
    }
}

void Framebuffer::print_text(std::string_view text) {
    for (const char ch : text) {
        draw_cell(cursor_row_, cursor_column_, static_cast<std::uint8_t>(ch));
        // Moves on even past column 80, where draw_cell ignores the character.
        ++cursor_column_;
    }
}

}  // namespace volley
