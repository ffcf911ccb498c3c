// One rally frame: the key, both paddles drawn, Escape, the player's move with its limits and
// spin, the ball, the computer and the closing count; a moving paddle that is not there; and the
// rally's frames, each closed by its wait.
#include <gtest/gtest.h>

#include "fake_host.h"

namespace volley::test {
namespace {

class RallyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.start_values();
        set_up_court(rig.game);
    }
    // Runs one frame, first queueing k if it is not empty; an empty KeyText stands for no key
    // typed. rally_frame is run by itself, without the closing wait that rally_loop adds.
    Phase frame(KeyText k = {}) {
        if (!k.empty()) rig.platform.keyboard().push(k);
        return rig.run(rally_frame);
    }
    const Framebuffer& fb() const { return rig.platform.screen(); }
    // A paddle is 5 columns by 25 rows, 12 either side of its centre: y 160 covers rows 148 to
    // 172. Colour 0 asks that the same box is wholly black.
    bool player_paddle_is(float y, int colour) const {
        return area_is(fb(), 15, static_cast<int>(y) - 12, 19, static_cast<int>(y) + 12, colour);
    }
    Rig rig;
};

TEST_F(RallyTest, FrameWithoutAKeyDrawsBothPaddlesAndMovesOnlyTheBall) {
    fill_paddle_box(rig.game, 17, 160, 0);
    fill_paddle_box(rig.game, 625, 160, 0);
    rig.s.last_move = 2;
    rig.s.spin = 0.05f;
    EXPECT_EQ(frame(), Phase::rally);
    EXPECT_TRUE(rig.s.rally_key.empty());
    EXPECT_TRUE(player_paddle_is(160, 15));
    EXPECT_TRUE(area_is(fb(), 623, 148, 627, 172, 15));
    EXPECT_EQ(rig.s.player_y, 160);
    EXPECT_EQ(rig.s.last_move, 2);
    EXPECT_EQ(rig.s.spin, 0.05f);
    EXPECT_EQ(rig.s.ball_x, 25.2f);
    // The count stands at 1001 after a frame that ran to its end; the tests of frames cut short
    // expect 0.
    EXPECT_EQ(rig.s.delay_count, 1001);
    EXPECT_EQ(rig.frames_ended, 0) << "its closing wait is the rally's";
    EXPECT_NE(rig.platform.random().state(), RandomGenerator::state_at_load) << "the roll is drawn";
}

struct MoveCase {
    char key;
    float from, to;
    float last_move;
    friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.key << "_from_" << c.from; }
};

class PlayerMoveTest : public RallyTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PlayerMoveTest, ErasesAtTheOldPlaceMovesWithinLimitsAndDrawsNextFrame) {
    const MoveCase& c = GetParam();
    // The paddle at 160 is removed because setting player_y erases nothing; left there, it would
    // spoil the count of white pixels at the end.
    fill_paddle_box(rig.game, 17, 160, 0);
    rig.s.player_y = c.from;
    rig.s.spin = 0.05f;
    EXPECT_EQ(frame(key(c.key)), Phase::rally);
    EXPECT_EQ(rig.s.player_y, c.to);
    EXPECT_EQ(rig.s.last_move, c.last_move);
    EXPECT_EQ(rig.s.spin, 0.05f + 0.01f) << "a move against a limit is still a move";
    EXPECT_TRUE(player_paddle_is(c.from, 0)) << "not drawn anywhere in the frame of the move";
    EXPECT_TRUE(player_paddle_is(c.to, 0));
    EXPECT_EQ(frame(), Phase::rally);
    EXPECT_TRUE(player_paddle_is(c.to, 15));
    // Two walls of 630 by 6, two paddles of 125 and a ball of 25 make 7835 white pixels.
    EXPECT_EQ(count_colour(fb(), 15), 2 * 630 * 6 + 2 * 125 + 25) << "only one player paddle";
}

// A key moves ten rows and the result is held within 22 to 288: from 30, 20 becomes 22; from 280,
// 290 becomes 288; from 278 the limit is met exactly. A start on the limit stays there, yet still
// sets last_move.
INSTANTIATE_TEST_SUITE_P(Keys, PlayerMoveTest,
                         ::testing::Values(MoveCase{'q', 160, 150, 1}, MoveCase{'Q', 160, 150, 1},
                                           MoveCase{'a', 160, 170, 2}, MoveCase{'A', 160, 170, 2},
                                           MoveCase{'q', 30, 22, 1}, MoveCase{'q', 22, 22, 1},
                                           MoveCase{'a', 280, 288, 2}, MoveCase{'a', 278, 288, 2},
                                           MoveCase{'a', 288, 288, 2}));

TEST_F(RallyTest, PaddleAtItsLimitsLeavesOneBlackRowBesideTheWall) {
    // With 12 rows either side of the centre, 22 puts the paddle's top at row 10 and 288 its foot
    // at row 300, so rows 9 and 301 must stay black.
    rig.s.player_y = 22;
    frame();
    EXPECT_TRUE(area_is(fb(), 15, 10, 19, 34, 15));
    EXPECT_TRUE(area_is(fb(), 15, 9, 19, 9, 0));
    rig.s.player_y = 288;
    frame();
    EXPECT_TRUE(area_is(fb(), 15, 276, 19, 300, 15));
    EXPECT_TRUE(area_is(fb(), 15, 301, 19, 301, 0));
}

TEST_F(RallyTest, KeysTypedAtOnceAreTakenOnePerFrameInOrder) {
    for (int i = 0; i < 13; ++i) rig.platform.keyboard().push(key('a'));
    // Twelve presses of ten rows take 160 to 280; the thirteenth would give 290 and is held to
    // 288. The frame after the list finds no key left.
    const float expected[] = {170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 288};
    for (const float y : expected) {
        ASSERT_EQ(frame(), Phase::rally);
        EXPECT_EQ(rig.s.player_y, y);
    }
    frame();
    EXPECT_EQ(rig.s.player_y, 288);
}

TEST_F(RallyTest, OtherKeysChangeNothing) {
    // code31_key ends the program at the pause after a point but must not do so in a rally.
    // last_move and spin start away from zero so that a reset would show.
    const KeyText ignored[] = {key(' '), up_arrow, f1_key, key(3), code31_key, key('b'), key('Z')};
    rig.s.last_move = 1;
    rig.s.spin = 0.03f;
    for (const KeyText& k : ignored) {
        EXPECT_EQ(frame(k), Phase::rally);
        EXPECT_EQ(rig.s.rally_key, k);
        EXPECT_EQ(rig.s.player_y, 160);
        EXPECT_EQ(rig.s.last_move, 1);
        EXPECT_EQ(rig.s.spin, 0.03f);
        EXPECT_TRUE(player_paddle_is(160, 15));
    }
    EXPECT_FALSE(rig.platform.ended());
}

TEST_F(RallyTest, EscapeEndsTheFrameAfterThePaddlesAreDrawnWithNothingMoved) {
    fill_paddle_box(rig.game, 17, 160, 0);
    fill_paddle_box(rig.game, 625, 160, 0);
    // Vertical motion is set so that a ball step would change ball_y as well as ball_x.
    rig.s.ball_dir_y = 1;
    rig.s.ball_speed_y = 0.03f;
    rig.s.ball_x = 620.4f;  // a ball step now would hit the computer's paddle
    fill_ball_box(rig.game, 620.4f, 160, 15);
    EXPECT_EQ(frame(escape_key), Phase::ended);
    EXPECT_TRUE(rig.platform.ended());
    EXPECT_EQ(rig.platform.exit_status(), 0);
    EXPECT_TRUE(player_paddle_is(160, 15));
    EXPECT_TRUE(area_is(fb(), 623, 148, 627, 172, 15));
    EXPECT_EQ(rig.s.ball_x, 620.4f);
    EXPECT_EQ(rig.s.ball_y, 160);
    EXPECT_EQ(rig.s.ball_dir_x, 1);
    EXPECT_TRUE(rig.seen.requested.empty()) << "no tone is started";
    EXPECT_EQ(rig.platform.random().state(), RandomGenerator::state_at_load);
    EXPECT_EQ(rig.frames_ended, 0);
    EXPECT_EQ(rig.s.delay_count, 0);
    EXPECT_EQ(rig.host.restore_calls, 1);
}

TEST_F(RallyTest, SpinIsTenSingleAdditionsAfterTenMovesAndCappedAtTheTwentieth) {
    for (int move = 1; move <= 25; ++move) {
        // Moves up and down both add 0.01f. Ten additions in single precision fall just short of
        // 0.1f, so spin has to be built up move by move to match the exact value below.
        frame(key(move % 2 ? 'q' : 'a'));
        if (move == 10) {
            EXPECT_EQ(rig.s.spin, 0x1.999996p-4f);  // 0.099999987, not 0.1
            EXPECT_NE(rig.s.spin, 0.1f);
        }
        if (move == 19) {
            EXPECT_LT(rig.s.spin, 0.2f);
        }
        if (move >= 20) {
            EXPECT_EQ(rig.s.spin, 0.2f) << move;
        }
    }
}

TEST_F(RallyTest, BallTurnsAtAStandingPaddleButPassesOneThatMovesEveryFrame) {
    // Moving left along row 160; the next step takes the probe onto column 19.
    rig.s.ball_x = 23.6f;
    rig.s.ball_dir_x = 2;
    EXPECT_EQ(frame(), Phase::rally);
    EXPECT_EQ(rig.s.ball_dir_x, 1);
    ASSERT_EQ(rig.seen.requested.size(), 1u);
    EXPECT_EQ(rig.seen.requested[0].first, 270);

    // A second rig gives a fresh court. Here the key of each frame erases the paddle before the
    // ball is stepped, so the ball finds no white where the paddle stood.
    Rig moving;
    moving.start_values();
    set_up_court(moving.game);
    moving.s.ball_x = 23.6f;
    moving.s.ball_dir_x = 2;
    Phase next = Phase::rally;
    // The limit of 200 frames stops the loop if the ball turns back after all; next is then still
    // rally and the check below fails.
    for (int i = 0; i < 200 && next == Phase::rally; ++i) {
        moving.platform.keyboard().push(key(i % 2 ? 'a' : 'q'));  // 150, 160, 150, ...
        next = moving.run(rally_frame);
    }
    EXPECT_EQ(next, Phase::computer_scores);
    EXPECT_TRUE(moving.seen.requested.empty()) << "the paddle was never hit";
}

TEST_F(RallyTest, FrameWhoseBallGoesOutSkipsTheComputerAndTheDelay) {
    const struct {
        float x, dir;
        Phase next;
    } cases[] = {{640.0f, 1, Phase::player_scores}, {10.0f, 2, Phase::computer_scores}};
    for (const auto& c : cases) {
        Rig r;
        r.start_values();
        r.s.ball_x = c.x;
        r.s.ball_dir_x = c.dir;
        // Row 50 is clear of both paddles, rows 148 to 172 and 88 to 112. The court is not set up
        // here, so the white box checked below comes from the frame's own drawing.
        r.s.ball_y = 50;
        r.s.computer_y = 100;  // a roll of 1 would move it toward the ball
        EXPECT_EQ(r.run(rally_frame), c.next);
        EXPECT_EQ(r.platform.random().state(), RandomGenerator::state_at_load);
        EXPECT_EQ(r.s.ai_roll, 0);
        EXPECT_EQ(r.s.delay_count, 0);
        EXPECT_EQ(r.frames_ended, 0);
        EXPECT_TRUE(area_is(r.platform.screen(), 623, 88, 627, 112, 15)) << "drawn, not moved";
    }
}

TEST_F(RallyTest, RedirectedKeysAreReadOneBytePerFrameAndTheirEndEndsTheProgram) {
    // Two bytes give two moves, 160 to 140; the third frame finds the input at its end, which ends
    // the program instead of counting as no key.
    rig.redirect({'q', 'q'});
    EXPECT_EQ(frame(), Phase::rally);
    EXPECT_EQ(frame(), Phase::rally);
    EXPECT_EQ(rig.s.player_y, 140);
    EXPECT_EQ(frame(), Phase::ended);
    EXPECT_EQ(rig.platform.exit_status(), 0);
}

// A frame that waits inside, for its key from redirected input or for the ball's second tone,
// goes on from that wait once resumed: nothing done before the wait is done again.
TEST_F(RallyTest, FrameThatWaitsInsideGoesOnFromItsWaitWithNothingDoneTwice) {
    for (const bool key_waits : {true, false}) {
        SCOPED_TRACE(key_waits ? "its key waits" : "the ball's second tone waits");
        Rig r;
        r.start_values();
        set_up_court(r.game);
        if (key_waits) {
            r.host.clock = 1000;
            // The first q is not there until clock 5000, so the frame waits for it. The second
            // must still be in the script afterwards; a frame begun again from the top would take
            // it too and end at 140.
            r.input.script = {KeySupply::at(5000), KeySupply::text(key('q')),
                              KeySupply::text(key('q'))};
            r.platform.take_keys_from(&r.input);
        } else {
            // White 4 to the right of the stepped ball and 4 to the left of it stepped back.
            r.s.ball_x = 100;
            // The marks at columns 104 and 96 lie outside the ball's box, 98 to 102, so drawing
            // and erasing the ball leaves them in place to be hit one after the other.
            fill_ball_box(r.game, 100, 160, 15);
            r.platform.fill_pixel_box(104, 150, 104, 170, 15);
            r.platform.fill_pixel_box(96, 150, 96, 170, 15);
            r.host.clock = period_start(40) + 7;
            r.platform.keyboard().push(key('q'));
            r.platform.keyboard().push(key('q'));
        }
        // A copy is advanced by one roll to give the expected state, leaving the game's own
        // generator untouched.
        RandomGenerator rolled_once = r.platform.random();
        rolled_once.random_unit();
        Task<Phase> frame = resumable_task(r.game, rally_frame);
        ASSERT_FALSE(frame.done());
        EXPECT_EQ(r.s.delay_count, 0) << "it stopped at its wait";
        EXPECT_EQ(r.run(std::move(frame)), Phase::rally);
        EXPECT_EQ(r.waited_until.size(), 1u);
        EXPECT_EQ(r.s.player_y, 150) << "one key, one move";
        EXPECT_EQ(r.s.spin, 0.01f);
        EXPECT_EQ(r.platform.random().state(), rolled_once.state()) << "one roll";
        EXPECT_EQ(r.s.delay_count, 1001);
        if (key_waits) {
            EXPECT_EQ(r.input.script.size(), 1u) << "the next frame's key not yet asked for";
        } else {
            EXPECT_EQ(r.platform.keyboard().size(), 1u);
            EXPECT_EQ(r.host.queued.size(), 2u) << "each tone once";
        }
    }
}

// Counts the frames that the game says have ended.
struct FrameCount : GameObserver {
    // Called for the losing frame too, while rig.frames_ended counts the closing waits; hence the
    // difference of one below.
    void frame_ended(const GameState&, BallOutcome) override { ++frames; }
    int frames = 0;
};

TEST_F(RallyTest, RallyClosesEachFrameInCourtWithOneWaitAndEndsAtTheFrameThatLosesTheBall) {
    FrameCount count;
    rig.watch(&count);
    rig.s.ball_x = 60;  // leftward along row 50, past the player's paddle
    rig.s.ball_dir_x = 2;
    rig.s.ball_y = 50;
    EXPECT_EQ(rig.run(rally_loop(rig.game)), Phase::computer_scores);
    EXPECT_GT(count.frames, 200);
    EXPECT_EQ(rig.frames_ended, count.frames - 1) << "no wait after the frame that lost it";
    EXPECT_LT(rig.s.ball_x, 10);
}

}  // namespace
}  // namespace volley::test
