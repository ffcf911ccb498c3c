// Sharp scaling on the CPU: each canvas pixel mixes at most four source pixels, and only the
// tiles that changed are repainted, so a rally costs a few small copies per refresh.
#include "picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "palette.h"

namespace volley {

namespace {

// The tile width must divide screen_width, because changed_areas compares full tile widths and
// would otherwise read past the row's end. The last row of tiles may be shorter.
constexpr int tile_w = 32, tile_h = 14;

// Blends each channel, `w` of 256 parts being b's, and rounds by adding half: 0 and 255 with w 64
// give (16320 + 128) >> 8 = 64. The early return spares flat areas the arithmetic.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, unsigned w) {
    if (w == 0 || a == b) return a;
    const unsigned v = 256 - w;
    const unsigned r = (((a >> 16) & 0xFF) * v + ((b >> 16) & 0xFF) * w + 128) >> 8;
    const unsigned g = (((a >> 8) & 0xFF) * v + ((b >> 8) & 0xFF) * w + 128) >> 8;
    const unsigned bl = ((a & 0xFF) * v + (b & 0xFF) * w + 128) >> 8;
    return 0xFF000000u | (r << 16) | (g << 8) | bl;
}

// Turns a sampling table round: for each source pixel, the range of outputs that name it. Outputs
// are visited in rising order, so the first hit is the lowest and the latest the highest. A source
// pixel that none names keeps -1 and -2, an empty range. Neighbours of weight 0 count too, so a
// range may be wider than what shows: at twice the size, source 1 gets outputs 0 to 3 though only
// 2 and 3 show it.
void reach(const std::vector<AxisSample>& axis, int source_size, std::vector<int>& first,
           std::vector<int>& last) {
    first.assign(source_size, -1);
    last.assign(source_size, -2);
    for (int u = 0; u < static_cast<int>(axis.size()); ++u) {
        for (int s : {static_cast<int>(axis[u].first), static_cast<int>(axis[u].second)}) {
            if (first[s] < 0) first[s] = u;
            last[s] = u;
        }
    }
}

}  // namespace

// Must run again whenever the picture moves or changes size, before output_of or paint. The tables
// count from the picture's own corner; its position is added on use.
void PictureScaler::place(Rect picture) {
    picture_ = picture;
    columns_ = sample_axis(screen_width, picture.w);
    rows_ = sample_axis(screen_height, picture.h);
    reach(columns_, screen_width, column_first_, column_last_);
    reach(rows_, screen_height, row_first_, row_last_);
}

Rect PictureScaler::output_of(Rect source) const {
    if (picture_.empty() || source.empty()) return {};
    const int sx0 = std::max(source.x, 0), sx1 = std::min(source.x + source.w, screen_width) - 1;
    const int sy0 = std::max(source.y, 0), sy1 = std::min(source.y + source.h, screen_height) - 1;
    if (sx0 > sx1 || sy0 > sy1) return {};
    // The bounds start inside out, so if every column or row is skipped they stay so and the
    // result is empty.
    int u0 = picture_.w, u1 = -1, v0 = picture_.h, v1 = -1;
    for (int s = sx0; s <= sx1; ++s) {
        if (column_first_[s] < 0) continue;  // a column that a small picture skips
        u0 = std::min(u0, column_first_[s]);
        u1 = std::max(u1, column_last_[s]);
    }
    for (int s = sy0; s <= sy1; ++s) {
        if (row_first_[s] < 0) continue;
        v0 = std::min(v0, row_first_[s]);
        v1 = std::max(v1, row_last_[s]);
    }
    if (u1 < u0 || v1 < v0) return {};
    return {picture_.x + u0, picture_.y + v0, u1 - u0 + 1, v1 - v0 + 1};
}

// Clipping to the picture comes first because the tables have entries for its pixels only.
// `pitch_pixels` is the canvas row length in pixels, not bytes.
void PictureScaler::paint(const Framebuffer::Pixels& source, Rect area, std::uint32_t* canvas,
                          int pitch_pixels) const {
    std::uint32_t colours[16];
    for (unsigned i = 0; i < 16; ++i) colours[i] = pc_argb(i);
    const int x0 = std::max(area.x, picture_.x),
              x1 = std::min(area.x + area.w, picture_.x + picture_.w);
    const int y0 = std::max(area.y, picture_.y),
              y1 = std::min(area.y + area.h, picture_.y + picture_.h);
    for (int y = y0; y < y1; ++y) {
        const AxisSample& r = rows_[y - picture_.y];
        const std::uint8_t* top = source.data() + r.first * screen_width;
        const std::uint8_t* bottom = source.data() + r.second * screen_width;
        std::uint32_t* out = canvas + static_cast<std::ptrdiff_t>(y) * pitch_pixels;
        for (int x = x0; x < x1; ++x) {
            const AxisSample& c = columns_[x - picture_.x];
            const std::uint32_t upper =
                mix(colours[top[c.first] & 15], colours[top[c.second] & 15], c.weight);
            // The output row lies within one source row, so the second blend can be left out.
            if (r.weight == 0) {
                out[x] = upper;
                continue;
            }
            const std::uint32_t lower =
                mix(colours[bottom[c.first] & 15], colours[bottom[c.second] & 15], c.weight);
            out[x] = mix(upper, lower, r.weight);
        }
    }
}

// Joins neighbouring changed tiles of a tile row into one rectangle, but never joins across tile
// rows, so the areas do not overlap.
std::vector<Rect> changed_areas(const Framebuffer::Pixels& before,
                                const Framebuffer::Pixels& after) {
    std::vector<Rect> areas;
    const auto row = [](const Framebuffer::Pixels& p, int y) {
        return p.data() + static_cast<std::size_t>(y) * screen_width;
    };
    for (int ty = 0; ty < screen_height; ty += tile_h) {
        const int h = std::min(tile_h, screen_height - ty);
        // Whole rows first: most of the picture stays as it was, and one long comparison a row
        // costs a fraction of one a tile.
        bool row_differs[tile_h] = {};
        bool any = false;
        for (int y = 0; y < h; ++y) {
            row_differs[y] =
                std::memcmp(row(before, ty + y), row(after, ty + y), screen_width) != 0;
            any = any || row_differs[y];
        }
        if (!any) continue;
        int run_start = -1;
        // Runs one step past the last tile: that step is never dirty, so it closes a run that
        // touches the right edge. If only the tiles at 64 and 96 differ, the run closes at 128
        // with x 64 and width 64.
        for (int tx = 0; tx <= screen_width; tx += tile_w) {
            bool dirty = false;
            if (tx < screen_width) {
                for (int y = 0; y < h && !dirty; ++y)
                    dirty = row_differs[y] && std::memcmp(row(before, ty + y) + tx,
                                                          row(after, ty + y) + tx, tile_w) != 0;
            }
            if (dirty && run_start < 0) run_start = tx;
            if (!dirty && run_start >= 0) {
                areas.push_back({run_start, ty, tx - run_start, h});
                run_start = -1;
            }
        }
    }
    return areas;
}

}  // namespace volley
