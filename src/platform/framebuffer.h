// The 640x350, 16-colour graphics screen: solid boxes, pixel reads and the 80x25 text grid.
// Positions in single precision become pixels by rounding half to even, as the boxes and probes agree.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace volley {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 350;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int cell_width = 8;
inline constexpr int cell_height = 14;

// The whole-pixel value of a single-precision position, or nothing when it lies outside the
// 16-bit range that the screen operations accept.
inline std::optional<int> to_pixel(float v) {
    if (!(std::fabs(v) < 65536.0f)) return std::nullopt;  // also NaN
    const long r = std::lrint(v);                          // current mode: nearest, ties to even
    if (r < -32768 || r > 32767) return std::nullopt;
    return static_cast<int>(r);
}

class Framebuffer {
public:
    using Pixels = std::array<std::uint8_t, screen_width * screen_height>;

    void clear() {
        pixels_.fill(0);
        cursor_row_ = 1;
        cursor_column_ = 1;
    }

    // Corners in either order, both included, cut at the screen's edges.
    void fill_box(int x1, int y1, int x2, int y2, std::uint8_t colour) {
        int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
        int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        if (right < 0 || left >= screen_width || bottom < 0 || top >= screen_height) return;
        if (left < 0) left = 0;
        if (right >= screen_width) right = screen_width - 1;
        if (top < 0) top = 0;
        if (bottom >= screen_height) bottom = screen_height - 1;
        const int width = right - left + 1;
        std::uint8_t* row = pixels_.data() + top * screen_width + left;
        for (int y = top; y <= bottom; ++y, row += screen_width) {
            for (int x = 0; x < width; ++x) row[x] = colour;
        }
    }

    // The colour at a whole pixel, -1 off the screen.
    int pixel(int x, int y) const {
        if (x < 0 || x >= screen_width || y < 0 || y >= screen_height) return -1;
        return pixels_[y * screen_width + x];
    }

    void set_text_position(int row, int column) {
        cursor_row_ = row;
        cursor_column_ = column;
    }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }

    // Each character repaints its whole cell; the cursor moves right and never wraps.
    void print_text(std::string_view text);

    const Pixels& pixels() const { return pixels_; }

private:
    void draw_cell(int row, int column, std::uint8_t ch);

    Pixels pixels_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
};

}  // namespace volley
