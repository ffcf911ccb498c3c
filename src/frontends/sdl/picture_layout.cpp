// The picture's geometry: letterboxing, the first window size and the sharp scaling tables.
// Each output pixel averages the picture over its own footprint, so rows come out even.
#include "picture_layout.h"

#include <algorithm>
#include <cmath>

namespace volley {

Rect letterbox(int window_w, int window_h) {
    if (window_w <= 0 || window_h <= 0) return {};
    int w = window_w, h = window_h;
    if (static_cast<long>(window_w) * 3 > static_cast<long>(window_h) * 4) {
        w = static_cast<int>(std::lround(window_h * 4.0 / 3.0));
    } else {
        h = static_cast<int>(std::lround(window_w * 3.0 / 4.0));
    }
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

Rect initial_window_size(int usable_w, int usable_h) {
    // Room for the title bar and panels: a tenth of the height, a twentieth of the width.
    int h = std::min({960, usable_h * 9 / 10, usable_w * 19 / 20 * 3 / 4});
    h = std::max(h - h % 3, 240);
    return {0, 0, h * 4 / 3, h};
}

std::vector<AxisSample> sample_axis(int source_size, int out_size) {
    std::vector<AxisSample> axis(static_cast<std::size_t>(std::max(out_size, 0)));
    if (out_size <= 0 || source_size <= 0) return axis;
    const double step = static_cast<double>(source_size) / out_size;  // source pixels per output
    for (int u = 0; u < out_size; ++u) {
        int s0, s1, weight;
        if (step <= 1.0) {
            // Each output pixel averages the picture over its own area, which spans one source
            // pixel or the edge between two: a whole-factor enlargement, then a smooth reduction.
            const double a = u * step, b = (u + 1) * step;
            s0 = std::min(static_cast<int>(std::floor(a)), source_size - 1);
            s1 = std::min(s0 + 1, source_size - 1);
            const double beyond = b - (s0 + 1);
            weight =
                beyond > 1e-9 && s1 != s0 ? static_cast<int>(std::lround(beyond / step * 256)) : 0;
        } else {
            // Smaller than the picture: the two pixels nearest the output pixel's centre.
            const double centre = std::clamp((u + 0.5) * step - 0.5, 0.0, source_size - 1.0);
            s0 = static_cast<int>(std::floor(centre));
            s1 = std::min(s0 + 1, source_size - 1);
            weight = s1 == s0 ? 0 : static_cast<int>(std::lround((centre - s0) * 256));
        }
        if (weight >= 256) {
            s0 = s1;
            weight = 0;
        }
        axis[u] = {static_cast<std::uint16_t>(s0), static_cast<std::uint16_t>(s1),
                   static_cast<std::uint16_t>(weight)};
    }
    return axis;
}

}  // namespace volley
