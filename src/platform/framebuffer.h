// The 640x350, 16-colour graphics screen: solid boxes, pixel reads and the 80x25 text grid.
// Positions in single precision become pixels by rounding half to even, as the boxes and probes
// agree.
#pragma once

#include <array>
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

// The whole pixel nearest a single-precision position (ties to even), and that plus 32768, which
// is below 65536 exactly when the position lies inside the 16-bit range that the screen operations
// accept.
struct NearestPixel {
    int pixel;
    std::uint64_t offset;
};
inline NearestPixel nearest_pixel(float v) {
#if !defined(__x86_64__)
    // lrint of a huge value is unspecified here.
    if (!(std::fabs(v) < 65536.0f)) return {0, ~std::uint64_t{0}};
#endif
    // On x86 cvtss2si gives INT64_MIN for NaN and anything huge, which stays outside.
    const long r = std::lrint(v);
    return {static_cast<int>(r), static_cast<std::uint64_t>(r) + 32768u};
}

// The whole-pixel value of a single-precision position; false when it lies outside the 16-bit
// range.
inline bool to_pixel(float v, int& out) {
    const NearestPixel p = nearest_pixel(v);
    out = p.pixel;
    return p.offset <= 65535u;
}

// A box's corners, each as to_pixel gives it; false when any lies outside the range. (All four
// offsets are below 65536 when what they have in common is.)
inline bool to_pixels(float x1, float y1, float x2, float y2, int& a, int& b, int& c, int& d) {
    const NearestPixel pa = nearest_pixel(x1), pb = nearest_pixel(y1);
    const NearestPixel pc = nearest_pixel(x2), pd = nearest_pixel(y2);
    a = pa.pixel;
    b = pb.pixel;
    c = pc.pixel;
    d = pd.pixel;
    return (pa.offset | pb.offset | pc.offset | pd.offset) <= 65535u;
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
        // The game's paddles and ball come in order and on the screen.
        const auto u = [](int v) { return static_cast<unsigned>(v); };
        if (u(x1) <= u(x2) && u(x2) < screen_width && u(y1) <= u(y2) && u(y2) < screen_height) {
            paint(x1, y1, x2, y2, colour);
            return;
        }
        fill_box_cut(x1, y1, x2, y2, colour);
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

    void fill_box_cut(int x1, int y1, int x2, int y2, std::uint8_t colour);

    // A box on the screen, its corners in order.
    void paint(int left, int top, int right, int bottom, std::uint8_t colour) {
        const bool tall = bottom - top + 1 >= rows_worth_remembering;
        if (tall && already_painted(left, top, right, bottom, colour)) return;
        forget_crossed(left, top, right, bottom, colour);
        if (tall) remember(left, top, right, bottom, colour);
        const int width = right - left + 1;
        std::uint8_t* row = pixels_.data() + top * screen_width + left;
        const std::uint8_t* const last = pixels_.data() + bottom * screen_width + left;
        if (width >= 4 && width <= 8) {
            // Paddles and the ball are 5 wide: two 4-byte stores a row, overlapping, and nothing
            // read back.
            const std::uint32_t fill = 0x01010101u * colour;
            for (; row <= last; row += screen_width) {
                std::memcpy(row, &fill, 4);
                std::memcpy(row + width - 4, &fill, 4);
            }
            return;
        }
        for (; row <= last; row += screen_width) std::memset(row, colour, width);
    }

    // Boxes known to hold one colour in every pixel. Both paddles are painted again at the start
    // of every frame; mostly nothing has touched them since, and then there is nothing to paint.
    // Shorter boxes, such as the ball, which never comes back in the same colour, are not worth
    // remembering: they only make those they cross in another colour forgotten.
    struct Painted {
        int left, top, right, bottom, colour;
    };
    static constexpr int painted_slots = 4;
    static constexpr int rows_worth_remembering = 8;

    bool already_painted(int left, int top, int right, int bottom, int colour) const {
        for (int i = 0; i < painted_count_; ++i) {
            const Painted& p = painted_[i];
            if (p.left == left && p.top == top && p.right == right && p.bottom == bottom &&
                p.colour == colour)
                return true;
        }
        return false;
    }
    void forget_crossed(int left, int top, int right, int bottom, int colour) {
        // Mostly every box remembered has this colour: none to forget.
        if ((painted_colours_ & ~colour_bit(colour)) == 0 && colour < 31) return;
        for (int i = 0; i < painted_count_;) {
            const Painted& p = painted_[i];
            // A box painted over in another colour no longer holds one colour.
            if (p.colour != colour && p.left <= right && left <= p.right && p.top <= bottom &&
                top <= p.bottom) {
                forget(i);
                continue;
            }
            ++i;
        }
    }
    // Out of line, for a paddle that moves now and then.
    void forget(int slot);
    void remember(int left, int top, int right, int bottom, int colour);
    void forget_painted() {
        painted_count_ = 0;
        painted_colours_ = 0;
    }
    // Colours from 31 on share the last bit.
    static unsigned colour_bit(int colour) { return 1u << (colour < 31 ? colour : 31); }

    std::array<Painted, painted_slots> painted_{};
    int painted_count_ = 0;
    unsigned painted_colours_ = 0;  // the colours of the boxes remembered (colour_bit)
    unsigned next_evicted_ = 0;

    Pixels pixels_{};
    int cursor_row_ = 1;
    int cursor_column_ = 1;
};

}  // namespace volley
