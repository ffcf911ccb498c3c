// The 640x350, 16-colour graphics screen: solid boxes, pixel reads and the 80x25 text grid.
// Positions in single precision become pixels by rounding half to even, as the boxes and probes
// agree.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace volley {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 350;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int cell_width = 8;
inline constexpr int cell_height = 14;

// The whole-pixel value of a single-precision position (nearest, ties to even); false when it lies
// outside the 16-bit range that the screen operations accept.
inline bool to_pixel(float v, int& out) {
#if defined(__x86_64__)
    // cvtss2si gives INT64_MIN for NaN and anything huge, which the range test refuses.
    const long r = std::lrint(v);
#else
    if (!(std::fabs(v) < 65536.0f)) return false;  // lrint of a huge value is unspecified here
    const long r = std::lrint(v);
#endif
    out = static_cast<int>(r);
    return static_cast<unsigned long>(r + 32768) <= 65535u;
}

class Framebuffer {
  public:
    using Pixels = std::array<std::uint8_t, screen_width * screen_height>;

    void clear() {
        forget_painted();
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
        if (already_painted(left, top, right, bottom, colour)) return;
        remember_painted(left, top, right, bottom, colour);
        const int width = right - left + 1;
        std::uint8_t* row = pixels_.data() + top * screen_width + left;
        if (std::endian::native == std::endian::little && width < 8 && left + 8 <= screen_width) {
            // Paddles and the ball are 5 wide: one 8-byte read-modify-write a row, the bytes
            // beyond the box written back as they were.
            const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;
            const std::uint64_t fill = mask & (0x0101010101010101u * colour);
            for (int y = top; y <= bottom; ++y, row += screen_width) {
                std::uint64_t v;
                std::memcpy(&v, row, sizeof v);
                v = (v & ~mask) | fill;
                std::memcpy(row, &v, sizeof v);
            }
            return;
        }
        for (int y = top; y <= bottom; ++y, row += screen_width) std::memset(row, colour, width);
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

    // Boxes known to hold one colour in every pixel. Both paddles are painted again at the start
    // of every frame; mostly nothing has touched them since, and then there is nothing to paint.
    struct Painted {
        int left, top, right, bottom;
        int colour;  // -1: the slot is free
    };
    static constexpr int painted_slots = 4;

    bool already_painted(int left, int top, int right, int bottom, int colour) const {
        for (const Painted& p : painted_) {
            if (p.colour == colour && p.left == left && p.top == top && p.right == right &&
                p.bottom == bottom)
                return true;
        }
        return false;
    }
    void remember_painted(int left, int top, int right, int bottom, int colour) {
        int free_slot = -1;
        for (int i = 0; i < painted_slots; ++i) {
            Painted& p = painted_[i];
            // A box painted over in another colour no longer holds one colour.
            if (p.colour >= 0 && p.colour != colour && p.left <= right && left <= p.right &&
                p.top <= bottom && top <= p.bottom)
                p.colour = -1;
            if (p.colour < 0 && free_slot < 0) free_slot = i;
        }
        if (free_slot < 0) free_slot = static_cast<int>(next_evicted_++ % painted_slots);
        painted_[free_slot] = {left, top, right, bottom, colour};
    }
    void forget_painted() {
        for (Painted& p : painted_) p.colour = -1;
    }

    std::array<Painted, painted_slots> painted_{
        {{0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}, {0, 0, 0, 0, -1}}};
    unsigned next_evicted_ = 0;

    Pixels pixels_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
};

}  // namespace volley
