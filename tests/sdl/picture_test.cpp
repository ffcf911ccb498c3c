// The picture's geometry and scaling: 4:3 letterboxing, the first window size, rows of equal
// size with edges at most one pixel soft, and repainting only what changed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "picture_layout.h"
#include "picture_scaler.h"

namespace volley {
namespace {

TEST(Letterbox, KeepsFourByThreeCentred) {
    struct Case {
        int w, h;
        Rect expected;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {1000, 1000, {0, 125, 1000, 750}},
        {641, 480, {0, 0, 640, 480}},
        {0, 480, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(letterbox(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(InitialWindowSize, Is1280x960WhereItFitsElseTheLargestThatDoes) {
    EXPECT_EQ(initial_window_size(1920, 1080), (Rect{0, 0, 1280, 960}));
    EXPECT_EQ(initial_window_size(3840, 2160), (Rect{0, 0, 1280, 960}));
    const Rect laptop = initial_window_size(1366, 740);
    EXPECT_EQ(laptop.w * 3, laptop.h * 4);
    EXPECT_LE(laptop.h, 740 * 9 / 10);
    EXPECT_GT(laptop.h, 600);
    EXPECT_EQ(initial_window_size(100, 100).h, 240);  // never smaller than a usable window
}

// How much of output axis each source pixel gets, in output pixels.
std::vector<double> coverage(const std::vector<AxisSample>& axis, int source_size) {
    std::vector<double> cover(source_size, 0.0);
    for (const AxisSample& s : axis) {
        cover[s.first] += (256 - s.weight) / 256.0;
        cover[s.second] += s.weight / 256.0;
    }
    return cover;
}

TEST(SampleAxis, GivesEverySourcePixelTheSameShare) {
    for (int out : {350, 480, 700, 720, 960, 1080, 1234, 2160}) {
        const auto axis = sample_axis(350, out);
        const auto cover = coverage(axis, 350);
        const double share = out / 350.0;
        for (int s = 1; s < 349; ++s)  // the outermost rows also take the clamped ends
            ASSERT_NEAR(cover[s], share, 0.02 * share + 0.01) << out << " row " << s;
    }
}

TEST(SampleAxis, SoftensEachEdgeOverAtMostOnePixel) {
    for (int out : {640, 853, 1280, 1440, 1920}) {
        const auto axis = sample_axis(640, out);
        for (std::size_t u = 0; u + 1 < axis.size(); ++u) {
            // Two mixed pixels in a row would blur an edge over two.
            ASSERT_FALSE(axis[u].weight != 0 && axis[u + 1].weight != 0 &&
                         axis[u].first == axis[u + 1].first)
                << out << " at " << u;
            ASSERT_LE(axis[u].second - axis[u].first, 1);
        }
    }
}

TEST(SampleAxis, IsPlainNearestAtWholeFactors) {
    const auto axis = sample_axis(640, 1280);
    for (int u = 0; u < 1280; ++u) {
        ASSERT_EQ(axis[u].first, u / 2);
        ASSERT_EQ(axis[u].weight, 0);
    }
}

// A small fixture: a canvas with the picture at 1280x960 and a picture with one white box.
struct Canvas {
    Canvas() : pixels(1280 * 960, 0) { scaler.place(letterbox(1280, 960)); }
    void paint_all(const Framebuffer::Pixels& p) {
        scaler.paint(p, scaler.picture(), pixels.data(), 1280);
    }
    std::uint32_t at(int x, int y) const { return pixels[y * 1280 + x]; }
    PictureScaler scaler;
    std::vector<std::uint32_t> pixels;
};

Framebuffer::Pixels picture_with_box(int x1, int y1, int x2, int y2) {
    Framebuffer fb;
    fb.fill_box(x1, y1, x2, y2, 15);
    return fb.pixels();
}

TEST(PictureScaler, PaintsPaletteColoursAndSoftEdgesOnly) {
    Canvas c;
    c.paint_all(picture_with_box(15, 148, 19, 172));  // the player's paddle
    EXPECT_EQ(c.at(2 * 17, static_cast<int>(160.5 * 960 / 350)), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(2 * 10, static_cast<int>(160.5 * 960 / 350)), 0xFF000000u);
    // Columns are crisp at a whole factor of two; rows mix only at the box's two edges.
    EXPECT_EQ(c.at(2 * 15, 500), 0xFF000000u);
    EXPECT_EQ(c.at(2 * 15, 440), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(2 * 14 + 1, 440), 0xFF000000u);
    int grey_rows = 0;
    for (int y = 0; y < 960; ++y) {
        const std::uint32_t p = c.at(34, y);
        if (p != 0xFF000000u && p != 0xFFFFFFFFu) ++grey_rows;
    }
    EXPECT_LE(grey_rows, 2);
}

TEST(ChangedAreas, FindsOnlyTheTilesThatDiffer) {
    const Framebuffer::Pixels blank{};
    EXPECT_TRUE(changed_areas(blank, blank).empty());
    const auto ball = picture_with_box(23, 158, 27, 162);
    const auto areas = changed_areas(blank, ball);
    ASSERT_FALSE(areas.empty());
    int covered = 0;
    for (const Rect& a : areas) {
        EXPECT_LE(a.w * a.h, 32 * 14 * 2);  // a ball across a tile edge takes two tiles
        for (int y = 158; y <= 162; ++y)
            for (int x = 23; x <= 27; ++x)
                if (x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h) ++covered;
    }
    EXPECT_EQ(covered, 25);
}

TEST(PictureScaler, RepaintingTheChangedAreasGivesTheFullPicture) {
    Canvas before, after;
    const auto first = picture_with_box(23, 158, 27, 162);
    auto second_fb = Framebuffer();
    second_fb.fill_box(24, 159, 28, 163, 15);
    second_fb.fill_box(623, 148, 627, 172, 15);
    const auto second = second_fb.pixels();
    before.paint_all(first);
    for (const Rect& area : changed_areas(first, second)) {
        const Rect out = before.scaler.output_of(area);
        before.scaler.paint(second, out, before.pixels.data(), 1280);
    }
    after.paint_all(second);
    EXPECT_EQ(before.pixels, after.pixels);
}

}  // namespace
}  // namespace volley
