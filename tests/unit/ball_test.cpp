// move_ball on small fixtures: the steps and their single-precision results, the exits at
// 640 and 10, returns at both paddles, probes that pass a paddle's end, and double hits.
#include <gtest/gtest.h>

#include "fake_host.h"

namespace volley::test {
namespace {

// A blank screen with the ball at (x, y) drawn, and nothing else unless a test adds it.
struct BallRig : Rig {
    // The box is drawn at the same x and y as the state, because move_ball erases the old ball as
    // it steps. Direction 1 is rightward, 2 leftward. Vertical direction and speed stay 0, so the
    // ball keeps its row unless a test sets them.
    BallRig(float x, float y, float dir_x) {
        start_values();
        s.ball_x = x;
        s.ball_y = y;
        s.ball_dir_x = dir_x;
        fill_ball_box(game, x, y, 15);
    }
    // Steps until the ball turns horizontally or leaves; the number of calls made.
    int run_until_turn_or_out(BallOutcome& outcome, int limit = 5000) {
        // Taken before the first call. A ball turned twice within one call ends with the same
        // value and goes unnoticed here, so the double-hit tests call move_ball directly.
        const float dir = s.ball_dir_x;
        for (int i = 1; i <= limit; ++i) {
            outcome = run(move_ball);
            if (outcome != BallOutcome::in_court || s.ball_dir_x != dir) return i;
        }
        // At 0.2 columns a call, 5000 calls cover about 1000 columns, more than the screen's 640,
        // so -1 means the ball neither turned nor left.
        return -1;
    }
};

TEST(Ball, FromTheStartItMovesRightByTwoTenthsAlongItsRow) {
    BallRig r(25, 160, 1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.run(move_ball), BallOutcome::in_court);
    // Exact arithmetic would give 25 + 1000 * 0.2 = 225; the comparison fails if the sum is kept
    // in double or computed as count times step.
    EXPECT_EQ(r.s.ball_x, 0x1.c1fed2p+7f);  // 224.997696: 1000 single-precision additions
    EXPECT_EQ(r.s.ball_y, 160);
    EXPECT_EQ(extent_of(r.platform.screen(), 15), (Extent{223, 158, 227, 162}))
        << "erased each step, drawn once at the end";
    EXPECT_TRUE(r.seen.requested.empty());
}

TEST(Ball, VerticalStepsAccumulateInSinglePrecision) {
    BallRig r(100, 160, 1);
    r.s.ball_dir_y = 1;
    r.s.ball_speed_y = 0.03f;
    for (int i = 0; i < 1000; ++i) r.run(move_ball);
    EXPECT_EQ(r.s.ball_y, 0x1.0400a0p+7f);  // 130.00122
    EXPECT_EQ(r.s.ball_dir_y, 1);
}

struct ExitCase {
    const char* name;
    float x, dir_x;
    float after_first;
    BallOutcome second;
    float after_second;
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class BallExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(BallExitTest, ExitTestsAreStrictAndAnOutBallIsNotRedrawn) {
    const ExitCase& c = GetParam();
    BallRig r(c.x, 160, c.dir_x);
    // A downward speed, so that a vertical step in the leaving frame would show in y.
    r.s.ball_dir_y = 2;
    r.s.ball_speed_y = 0.05f;
    EXPECT_EQ(r.run(move_ball), BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_x, c.after_first);
    const float y = r.s.ball_y;
    EXPECT_EQ(r.run(move_ball), c.second);
    EXPECT_EQ(r.s.ball_x, c.after_second);
    EXPECT_EQ(r.s.ball_y, y) << "no vertical step in the frame the ball leaves";
    EXPECT_EQ(count_colour(r.platform.screen(), 15), 0) << "erased and not drawn again";
    EXPECT_TRUE(r.seen.requested.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BallExitTest,
    ::testing::Values(ExitCase{"Right", 639.8f, 1, 640.0f, BallOutcome::out_right, 640.2f},
                      ExitCase{"Left", 10.2f, 2, 10.0f, BallOutcome::out_left, 9.8f}),
    [](const auto& info) { return std::string(info.param.name); });

// Leftward, the ball looks 4 columns ahead of its stepped position, and the paddle at 17 fills
// columns 15 to 19. After 32 steps the ball is near 23.6 and looks at 19.6, the black column 20;
// step 33 brings it to 23.4 and the white column 19. This step is kept.
TEST(BallReturn, PlayersStandingPaddleTurnsTheBallWithOneBlackColumnBetween) {
    BallRig r(30, 160, 2);
    fill_paddle_box(r.game, 17, 160, 15);
    BallOutcome out;
    EXPECT_EQ(r.run_until_turn_or_out(out), 33);
    EXPECT_EQ(out, BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_x, 0x1.76664cp+4f);  // 23.399975, within 23.3..23.5
    EXPECT_EQ(r.s.ball_dir_x, 1);
    const Framebuffer& fb = r.platform.screen();
    EXPECT_TRUE(area_is(fb, 21, 158, 25, 162, 15));
    EXPECT_TRUE(area_is(fb, 20, 148, 20, 172, 0));
    ASSERT_EQ(r.seen.requested.size(), 1u);
    EXPECT_EQ(r.seen.requested[0], (std::pair<int, float>{270, 2.0f}));
    EXPECT_EQ(r.host.queued.size(), 1u);
    r.run(move_ball);
    EXPECT_GT(r.s.ball_x, 0x1.76664cp+4f) << "rightward from the next frame";
}

struct SpinCase {
    float last_move, spin;
    // dir_y repeats last_move, and y_after includes the first step with the new values: up for 1,
    // down for 2, none for 0.
    float dir_y, y_after;
};

TEST(BallReturn, ReturnHandsOverSpinAndLastMoveAndStepsVerticallyAtOnce) {
    const SpinCase cases[] = {
        {1, 0.03f, 1, 160 - 0.03f},
        {2, 0.2f, 2, 160 + 0.2f},
        {0, 0.0f, 0, 160},
    };
    for (const SpinCase& c : cases) {
        // One step from 23.6 gives 23.4, where the look ahead meets the paddle's column 19, so the
        // first call is the return.
        BallRig r(23.6f, 160, 2);
        fill_paddle_box(r.game, 17, 160, 15);
        r.s.last_move = c.last_move;
        r.s.spin = c.spin;
        r.s.ball_dir_y = 2;  // what the serve chose is replaced
        r.s.ball_speed_y = 0.03f;
        EXPECT_EQ(r.run(move_ball), BallOutcome::in_court);
        EXPECT_EQ(r.s.ball_dir_x, 1);
        EXPECT_EQ(r.s.ball_dir_y, c.dir_y);
        EXPECT_EQ(r.s.ball_speed_y, c.spin);
        EXPECT_EQ(r.s.ball_y, c.y_after) << "last_move " << c.last_move;
    }
}

// The paddle at 625 begins at column 623. After 42 steps the ball is near 618.4 and column 622
// ahead of it is black. Call 43 tries 618.6, finds column 623 white and undoes the step, so only
// the direction changes.
TEST(BallReturn, ComputersPaddleTurnsTheBallWhichStaysPutThatFrame) {
    BallRig r(610, 160, 1);
    fill_paddle_box(r.game, 625, 160, 15);
    BallOutcome out;
    EXPECT_EQ(r.run_until_turn_or_out(out), 43);
    EXPECT_EQ(out, BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_x, 0x1.353344p+9f);  // 618.4005, as it stood before the frame
    EXPECT_EQ(r.s.ball_dir_x, 2);
    const Framebuffer& fb = r.platform.screen();
    EXPECT_TRUE(area_is(fb, 616, 158, 620, 162, 15));
    EXPECT_TRUE(area_is(fb, 621, 148, 622, 172, 0)) << "two black columns short of the paddle";
    ASSERT_EQ(r.seen.requested.size(), 1u);
    EXPECT_EQ(r.seen.requested[0], (std::pair<int, float>{400, 2.0f}));
    EXPECT_EQ(r.s.ball_dir_y, 0) << "only a leftward hit hands over spin";
    r.run(move_ball);
    EXPECT_LT(r.s.ball_x, 0x1.353344p+9f);
}

struct PassCase {
    float computer_y, ball_y;
    bool turns;
};

TEST(BallReturn, OnlyACentreRowWithinThePaddlesRowsTurnsTheBall) {
    // A paddle centred on 160 covers rows 148 to 172, one on 277 rows 265 to 289. The row looked
    // at is the ball's y rounded half to even: 147.5 becomes 148 and hits, 147.4 becomes 147 and
    // passes.
    const PassCase cases[] = {
        {160, 172, true},     {160, 172.5f, true},  // 172.5 rounds to row 172
        {160, 172.6f, false}, {160, 173, false},    // the box overlaps the paddle's corner
        {160, 148, true},     {160, 147.5f, true}, {160, 147.4f, false},
        {277, 289, true},     {277, 290, false},   {277, 294, false},
    };
    for (const PassCase& c : cases) {
        BallRig r(600, c.ball_y, 1);
        fill_paddle_box(r.game, 625, c.computer_y, 15);
        BallOutcome out;
        r.run_until_turn_or_out(out);
        EXPECT_EQ(out == BallOutcome::in_court, c.turns) << c.computer_y << ", " << c.ball_y;
        EXPECT_EQ(r.s.ball_dir_x, c.turns ? 2 : 1);
    }
}

TEST(BallProbe, OnlyColour15IsAnObstacle) {
    for (const int colour : {14, 7, 1}) {
        BallRig r(600, 160, 1);
        // The line is close enough to be looked at: on the third step 600.6 + 4 rounds to column
        // 605. The ball must read its colour and still go on.
        r.platform.fill_pixel_box(605, 150, 605, 170, colour);
        BallOutcome out;
        r.run_until_turn_or_out(out);
        EXPECT_EQ(out, BallOutcome::out_right) << colour;
    }
}

// White columns 4 to the right of the stepped ball and 4 to the left of it stepped back.
TEST(BallDoubleHit, RightHitThenWhiteBehindIsAFullReturnWithTonesBackToBack) {
    // The ball steps to 100.2 and looks at column 104: a right hit, 400 Hz. Back at 100 and now
    // leftward, it looks at column 96 in the same call and turns again, 270 Hz. The direction ends
    // as it began, so the tones and the spin show the hits.
    BallRig r(100, 160, 1);
    r.platform.fill_pixel_box(104, 150, 104, 170, 15);
    r.platform.fill_pixel_box(96, 150, 96, 170, 15);
    r.s.last_move = 1;
    r.s.spin = 0.05f;
    r.host.clock = period_start(40) + 7;
    EXPECT_EQ(r.run(move_ball), BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_dir_x, 1);
    EXPECT_EQ(r.s.ball_speed_y, 0.05f);
    EXPECT_EQ(r.s.ball_dir_y, 1);
    EXPECT_NEAR(r.s.ball_x, 100.0f, 1e-4f) << "no net sideways move";
    ASSERT_EQ(r.host.queued.size(), 2u);
    EXPECT_EQ(r.host.queued[0].hz, 400);
    EXPECT_EQ(r.host.queued[1].hz, 270);
    EXPECT_EQ(r.host.queued[0].start, period_start(40) + 7) << "the first tone begins at once";
    EXPECT_EQ(r.host.queued[1].start, r.host.queued[0].end());
    ASSERT_EQ(r.waited_until.size(), 1u);
    EXPECT_EQ(r.waited_until[0], r.host.queued[0].end() - time_per_period)
        << "held until the first has one of its 66 periods left, about 0.11 s";
}

TEST(BallDoubleHit, VerticalHitThenWhiteBelowTurnsBackUpWithTwoTones) {
    // Going up, the ball tries 99.8 and looks at 95.8, row 96: a hit, so it returns to 100 and
    // heads down, where row 104 turns it up again. The sideways look along row 100 meets neither
    // bar.
    BallRig r(100, 100, 1);
    r.s.ball_dir_y = 1;
    r.s.ball_speed_y = 0.2f;
    r.platform.fill_pixel_box(90, 96, 110, 96, 15);    // 4 above after the step up
    r.platform.fill_pixel_box(90, 104, 110, 104, 15);  // 4 below after the step back
    EXPECT_EQ(r.run(move_ball), BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_dir_y, 1);
    EXPECT_NEAR(r.s.ball_y, 100.0f, 1e-4f);
    ASSERT_EQ(r.seen.requested.size(), 2u);
    EXPECT_EQ(r.seen.requested[0].first, 300);
    EXPECT_EQ(r.seen.requested[1].first, 300);
}

TEST(BallDoubleHit, SecondToneHoldsTheFrameWhenTheFirstHasBegun) {
    // One call hits both obstacles: first the sideways look finds column 104 on row 100, then the
    // vertical step to 100.2 looks at row 104, where the bar lies under the ball.
    BallRig r(100, 100, 1);
    r.platform.fill_pixel_box(104, 95, 104, 101, 15);  // ahead on the ball's row
    r.platform.fill_pixel_box(98, 104, 102, 104, 15);  // 4 below after the step down
    r.s.ball_dir_y = 2;
    r.s.ball_speed_y = 0.2f;
    r.host.clock = period_start(100);
    // Each reading of the clock moves it on two periods, so time passes between the two requests;
    // the second tone must still follow the first without a gap.
    r.host.clock_step_per_read = 2 * time_per_period;  // the game's work between the requests
    EXPECT_EQ(r.run(move_ball), BallOutcome::in_court);
    EXPECT_EQ(r.s.ball_dir_x, 2);
    EXPECT_EQ(r.s.ball_dir_y, 1);
    ASSERT_EQ(r.host.queued.size(), 2u);
    EXPECT_EQ(r.host.queued[0].hz, 400);
    EXPECT_EQ(r.host.queued[1].hz, 300);
    EXPECT_EQ(r.host.queued[1].start, r.host.queued[0].end());
    ASSERT_EQ(r.waited_until.size(), 1u);
    EXPECT_EQ(r.waited_until[0], r.host.queued[0].end() - time_per_period)
        << "held until the first has one of its 66 periods left, about 0.11 s";
}

}  // namespace
}  // namespace volley::test
