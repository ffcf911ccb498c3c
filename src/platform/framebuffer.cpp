// Boxes that need cutting at the screen's edges, the boxes remembered as they come and go, and
// text on the graphics screen: whole cells, colour 15 on colour 0.
#include "framebuffer.h"

#include "font.h"

namespace volley {

void Framebuffer::fill_box_cut(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    // A box wholly outside must leave before the clamping: x from -9 to -3 would become left 0,
    // right -3, a width of -2 that paint would hand to memset as a huge size.
    if (right < 0 || left >= screen_width || bottom < 0 || top >= screen_height) return;
    if (left < 0) left = 0;
    if (right >= screen_width) right = screen_width - 1;
    if (top < 0) top = 0;
    if (bottom >= screen_height) bottom = screen_height - 1;
    paint(left, top, right, bottom, colour);
}

void Framebuffer::remember(int left, int top, int right, int bottom, int colour) {
    // Forgetting a slot drops the count to 3, so the new box always lands within the array.
    if (painted_count_ == painted_slots) forget(static_cast<int>(next_evicted_++ % painted_slots));
    painted_[painted_count_++] = {left, top, right, bottom, colour};
    painted_colours_ |= colour_bit(colour);
}

void Framebuffer::forget(int slot) {
    // The last box fills the gap, so forget_crossed looks at the same index again.
    painted_[slot] = painted_[--painted_count_];
    // Another remembered box may share the colour, so its bit cannot simply be cleared.
    painted_colours_ = 0;
    for (int i = 0; i < painted_count_; ++i) painted_colours_ |= colour_bit(painted_[i].colour);
}

void Framebuffer::draw_cell(int row, int column, std::uint8_t ch) {
    if (row < 1 || row > text_rows || column < 1 || column > text_columns) return;
    // Text bypasses paint; a box still remembered here would not be repainted over it.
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
        // Past column 80 nothing is drawn, yet the cursor still advances.
        draw_cell(cursor_row_, cursor_column_, static_cast<std::uint8_t>(ch));
        ++cursor_column_;
    }
}

}  // namespace volley
