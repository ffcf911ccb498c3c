// The computer's paddle: one roll a frame, a 10-row step toward the ball's row only on a 1,
// a step down taken back when it passes the ball, the limits 22 and 277, and what is erased.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_host.h"

namespace volley::test {
namespace {

// A generator state whose next roll (the top two bits of the next state) is `roll`.
std::uint32_t state_before_roll(int roll) {
    for (std::uint32_t s = 0;; ++s) {
        const std::uint32_t next = (s * 16598013u + 12820163u) & 0xFFFFFFu;
        if (static_cast<int>(next >> 22) == roll) return s;
    }
}

struct ComputerCase {
    float from, ball_y;
    int roll;
    float to;
    int black_first, black_last;  // rows erased in columns 623..627; first > last: none
    friend void PrintTo(const ComputerCase& c, std::ostream* os) {
        *os << "paddle" << c.from << "_ball" << c.ball_y << "_roll" << c.roll;
    }
};

class ComputerPaddleTest : public ::testing::TestWithParam<ComputerCase> {};

TEST_P(ComputerPaddleTest, MovesOnlyOnARollOfOneTowardTheBallWithinItsLimits) {
    const ComputerCase& c = GetParam();
    Rig rig;
    rig.start_values();
    rig.s.computer_y = c.from;
    rig.s.ball_y = c.ball_y;
    rig.platform.fill_pixel_box(623, 0, 627, 349, 15);  // so that every erase shows
    rig.platform.random().set_state(state_before_roll(c.roll));
    move_computer_paddle(rig.game);
    EXPECT_EQ(rig.s.ai_roll, static_cast<float>(c.roll));
    EXPECT_EQ(rig.s.computer_y, c.to);
    const Framebuffer& fb = rig.platform.screen();
    int first = 350, last = -1;
    for (int y = 0; y < 350; ++y) {
        if (fb.pixel(623, y) == 0) {
            if (y < first) first = y;
            last = y;
        }
    }
    if (c.black_first > c.black_last) {
        EXPECT_EQ(last, -1) << "nothing erased";
    } else {
        EXPECT_EQ(first, c.black_first);
        EXPECT_EQ(last, c.black_last);
        EXPECT_TRUE(area_is(fb, 623, c.black_first, 627, c.black_last, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ComputerPaddleTest,
    ::testing::Values(
        // Down past the ball and straight back: erased at 160 and at 170.
        ComputerCase{160, 165, 1, 160, 148, 182},
        ComputerCase{160, 170, 1, 170, 148, 172},  // exactly 10 below: stays down
        ComputerCase{160, 155, 1, 150, 148, 172},  // up, past the ball
        ComputerCase{160, 160, 1, 160, 1, 0}, ComputerCase{160, 160, 0, 160, 1, 0},
        ComputerCase{160, 200, 0, 160, 1, 0}, ComputerCase{160, 200, 2, 160, 1, 0},
        ComputerCase{160, 100, 3, 160, 1, 0},
        ComputerCase{30, 15, 1, 22, 18, 42},       // 20, limited to 22
        ComputerCase{272, 290, 1, 277, 260, 284},  // 282, limited to 277
        ComputerCase{272, 275, 1, 272, 260, 294},  // down and back: no limit
        ComputerCase{22, 5, 1, 22, 10, 34}, ComputerCase{277, 300, 1, 277, 265, 289}));

TEST(ComputerPaddle, RollsEveryFrameFromTheGeneratorsTopBits) {
    Rig rig;
    rig.start_values();  // computer_y equals ball_y: it never moves
    const float rolls[] = {2, 2, 2, 1, 1, 3};
    for (const float r : rolls) {
        move_computer_paddle(rig.game);
        EXPECT_EQ(rig.s.ai_roll, r);
    }
    EXPECT_EQ(rig.platform.random().state(), 12997982u);
    EXPECT_EQ(rig.s.computer_y, 160);
}

TEST(ComputerPaddle, EraseTouchesOnlyThePaddleBox) {
    Rig rig;
    rig.start_values();
    rig.s.computer_y = 100;
    rig.platform.fill_pixel_box(600, 80, 639, 120, 15);
    erase_computer_paddle(rig.game);
    const Framebuffer& fb = rig.platform.screen();
    EXPECT_TRUE(area_is(fb, 623, 88, 627, 112, 0));
    EXPECT_EQ(count_colour(fb, 15), 40 * 41 - 125);
    EXPECT_EQ(rig.s.computer_y, 100);
}

}  // namespace
}  // namespace volley::test
