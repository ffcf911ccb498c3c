// The picture's geometry: letterboxing, the first window size and the sharp scaling tables.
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
    const int factor = std::max(1, (out_size + source_size - 1) / source_size);
    const int inner = source_size * factor;  // the whole-factor picture
    const double step = static_cast<double>(inner) / out_size;
    for (int u = 0; u < out_size; ++u) {
        const double pos = std::clamp((u + 0.5) * step - 0.5, 0.0, inner - 1.0);
        const int i0 = static_cast<int>(std::floor(pos));
        const int i1 = std::min(i0 + 1, inner - 1);
        const int s0 = i0 / factor, s1 = i1 / factor;
        const int weight = s0 == s1 ? 0 : static_cast<int>(std::lround((pos - i0) * 256));
        axis[u] = {static_cast<std::uint16_t>(s0), static_cast<std::uint16_t>(s1),
                   static_cast<std::uint16_t>(weight)};
    }
    return axis;
}

}  // namespace volley
