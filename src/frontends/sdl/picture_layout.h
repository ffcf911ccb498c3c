// Where the 640x350 picture goes in a window, and how each window pixel samples it:
// the 4:3 shape of its monitor, letterboxed, crisp pixels and rows of one size at any size.
#pragma once

#include <cstdint>
#include <vector>

namespace volley {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 rectangle centred in a window of the given size.
Rect letterbox(int window_w, int window_h);

// The window's first size: 1280x960 where it fits comfortably in the desktop's usable area,
// else the largest 4:3 size that does.
Rect initial_window_size(int usable_w, int usable_h);

// How one axis of the output samples the picture: each output pixel mixes at most two
// neighbouring source pixels, `weight` (0..256) being the share of the second.
struct AxisSample {
    std::uint16_t first, second;
    std::uint16_t weight;
};

// The output axis of `out_size` pixels over `source_size` pixels, each output pixel the
// picture's average over its area (as a large whole-factor nearest enlargement reduced smoothly
// to the size): every source pixel gets the same share and each edge softens over one pixel.
std::vector<AxisSample> sample_axis(int source_size, int out_size);

}  // namespace volley
