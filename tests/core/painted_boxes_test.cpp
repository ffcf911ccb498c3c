// The framebuffer skips repainting a box that still holds its colour; these runs compare it, step
// by step, with a plain byte array painted in full every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "framebuffer.h"

using namespace volley;

namespace {

struct Plain {
    std::array<std::uint8_t, screen_width * screen_height> px{};
    void fill(int x1, int y1, int x2, int y2, std::uint8_t c) {
        for (int y = std::max(0, std::min(y1, y2));
             y <= std::min(screen_height - 1, std::max(y1, y2)); ++y)
            for (int x = std::max(0, std::min(x1, x2));
                 x <= std::min(screen_width - 1, std::max(x1, x2)); ++x)
                px[y * screen_width + x] = c;
    }
};

}  // namespace

TEST(PaintedBoxes, AReturningBoxIsRepaintedAfterAnotherColourCrossedIt) {
    Framebuffer fb;
    fb.clear();
    fb.fill_box(15, 148, 19, 172, 15);  // a paddle
    fb.fill_box(17, 158, 21, 162, 0);   // the ball's erase overlapping it
    fb.fill_box(15, 148, 19, 172, 15);  // the paddle again: must be whole
    for (int y = 148; y <= 172; ++y)
        for (int x = 15; x <= 19; ++x) ASSERT_EQ(fb.pixel(x, y), 15) << x << "," << y;
    EXPECT_EQ(fb.pixel(20, 160), 0);
}

TEST(PaintedBoxes, TextAndClearingForgetWhatWasPainted) {
    Framebuffer fb;
    fb.clear();
    fb.fill_box(16, 322, 127, 335, 15);
    fb.set_text_position(24, 3);
    fb.print_text("              ");  // blanks paint the cells black
    fb.fill_box(16, 322, 127, 335, 15);
    EXPECT_EQ(fb.pixel(16, 322), 15);
    fb.clear();
    fb.fill_box(16, 322, 127, 335, 15);
    EXPECT_EQ(fb.pixel(127, 335), 15);
}

TEST(PaintedBoxes, RandomSequencesMatchPlainPainting) {
    std::mt19937 rng(12345);
    for (int run = 0; run < 200; ++run) {
        Framebuffer fb;
        fb.clear();
        Plain plain;
        // A few boxes that recur, as paddles and the ball do, and some strays.
        std::array<std::array<int, 4>, 6> boxes;
        for (auto& b : boxes) {
            const int x = static_cast<int>(rng() % 660) - 10,
                      y = static_cast<int>(rng() % 370) - 10;
            b = {x, y, x + static_cast<int>(rng() % 9), y + static_cast<int>(rng() % 30)};
        }
        for (int step = 0; step < 300; ++step) {
            const unsigned pick = rng() % 20;
            const std::uint8_t colour = (rng() % 3 == 0) ? 0 : (rng() % 4 == 0 ? 7 : 15);
            if (pick == 0) {
                fb.set_text_position(1 + static_cast<int>(rng() % 25),
                                     1 + static_cast<int>(rng() % 80));
                fb.print_text("A ");
                // Mirror the text by reading it back: the text itself is not under test here.
                for (int i = 0; i < screen_width * screen_height; ++i) plain.px[i] = fb.pixels()[i];
                continue;
            }
            const auto& b = boxes[pick % boxes.size()];
            const bool reversed = rng() % 2;
            if (reversed) {
                fb.fill_box(b[2], b[3], b[0], b[1], colour);
            } else {
                fb.fill_box(b[0], b[1], b[2], b[3], colour);
            }
            plain.fill(b[0], b[1], b[2], b[3], colour);
            ASSERT_TRUE(fb.pixels() == plain.px) << "run " << run << " step " << step;
        }
    }
}
