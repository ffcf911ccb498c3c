// Whole runs through run_game: the phases in order, a point played out frame by frame with
// pinned single-precision results, and 100,000 points on a flat stack with the invariants kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

// Runs run_game from start to exit under a scripted driver, with GameObserver subclasses noting
// what happens on the way. The Rig supplies keys and frames as the game waits for them, and its
// observer fan passes each phase and frame on to the watcher added before the run. One watcher
// keeps the phase order and the ball's position at its turn and at the last frame. The other
// changes the state itself, to make points short, and measures the stack.
class Recorder : public GameObserver {
  public:
    void phase_entered(Phase p) override { phases.push_back(p); }
    void frame_ended(const GameState& s, BallOutcome o) override {
        ++frames;
        // Zero means no turn seen yet; frames is already counted up here, so the first frame is 1
        // and only the first leftward frame is kept.
        if (s.ball_dir_x == 2 && turn_frame == 0) {
            turn_frame = frames;
            ball_x_at_turn = s.ball_x;
        }
        last_outcome = o;
        // Overwritten each frame, so the last value survives the new court, which puts the ball
        // elsewhere.
        ball_x_at_end = s.ball_x;
    }
    std::vector<Phase> phases;
    int frames = 0;
    int turn_frame = 0;
    float ball_x_at_turn = 0;
    float ball_x_at_end = 0;
    BallOutcome last_outcome = BallOutcome::in_court;
};

TEST(RunGame, EscapeAtTheFirstServeEndsWithTheCourtDrawnAndStatusZero) {
    Rig rig;
    Recorder rec;
    rig.watch(&rec);
    rig.keys_when_waiting = {key('a'), escape_key};
    EXPECT_EQ(rig.run(run_game(rig.game)), 0);
    const std::vector<Phase> expected = {Phase::start, Phase::court, Phase::serve};
    EXPECT_EQ(rec.phases, expected);
    EXPECT_EQ(count_colour(rig.platform.screen(), 15), 2 * 630 * 6 + 2 * 125 + 25);
    EXPECT_EQ(rig.host.restore_calls, 1);
    EXPECT_TRUE(rig.host.queued.empty());
    EXPECT_TRUE(rig.host.output.empty());
}

TEST(RunGame, PlayerMissesAfterMovingAwayAndTheComputerServesBackFrom618) {
    Rig rig;
    Recorder rec;
    rig.watch(&rec);
    rig.host.start_time = {0, 0, 0, 0};
    rig.keys_when_waiting = {key(' '), key('x'), escape_key};
    // Five keys in the first frame take the paddle from row 160 to 110. It then covers rows
    // 98..122, clear of the ball at 158..162, so the return is missed.
    rig.on_end_frame = [&] {
        if (rig.frames_ended == 1)
            for (int i = 0; i < 5; ++i) rig.platform.keyboard().push(key('q'));
    };
    EXPECT_EQ(rig.run(run_game(rig.game)), 0);

    const std::vector<Phase> expected = {Phase::start, Phase::court,           Phase::serve,
                                         Phase::rally, Phase::computer_scores, Phase::court,
                                         Phase::serve};
    EXPECT_EQ(rec.phases, expected);
    // The computer's paddle never moves: its row equals the ball's all along.
    EXPECT_EQ(rig.s.computer_y, 160);
    EXPECT_EQ(rig.s.player_y, 110);
    EXPECT_EQ(rig.s.last_move, 1);
    // Added term by term as floats, since 0.05f or a product may round differently.
    EXPECT_EQ(rig.s.spin, 0.01f + 0.01f + 0.01f + 0.01f + 0.01f);
    // Single-precision results of thousands of 0.2 steps, rounded at every store.
    EXPECT_EQ(rec.turn_frame, 2968);
    EXPECT_EQ(rec.ball_x_at_turn, 0x1.3535acp+9f);  // 618.4193
    // Some 2967 steps of 0.2 bring the ball from 25 to 618.4, and 3042 more bring it back. Exact
    // arithmetic would end on 10.0; the rounded sum falls just below, so this count depends on
    // float storage at each step.
    EXPECT_EQ(rec.frames, 6010);
    EXPECT_EQ(rec.ball_x_at_end, 0x1.3fffaep+3f);  // 9.999961: below 10, out
    EXPECT_EQ(rec.last_outcome, BallOutcome::out_left);
    EXPECT_EQ(rig.frames_ended, 6009) << "the frame that lost the ball has no delay";
    // One tone comes before the point's 701, as many as there are whole hertz from 300 to 1000.
    ASSERT_EQ(rig.host.queued.size(), 1u + 701u);
    EXPECT_EQ(rig.host.queued[0].hz, 400);
    EXPECT_EQ(rig.host.queued[1].hz, 300);
    EXPECT_EQ(rig.host.queued.back().hz, 1000);
    // The computer's serve: from its paddle, leftward, on the court drawn again.
    EXPECT_EQ(rig.s.ball_x, 618);
    EXPECT_EQ(rig.s.ball_y, 160);
    EXPECT_EQ(rig.s.ball_dir_x, 2);
    EXPECT_TRUE(area_is(rig.platform.screen(), 616, 158, 620, 162, 15));
    EXPECT_TRUE(area_is(rig.platform.screen(), 0, 322, 639, 335, 0));
}

// Teleports the ball to the edge at each rally so that every point takes one frame, and
// watches the stack depth and the invariants over the whole run.
class LongRun : public GameObserver {
  public:
    // Records are off because the run queues 70,100,000 tones. The callback captures this, so the
    // object must stay in place while the rig runs.
    LongRun(Rig& rig, int points) : rig_(rig), points_wanted_(points) {
        rig.host.keep_records = false;
        rig.seen.keep_records = false;
        rig.on_wait_for_key = [this](KeyQueue& q) {
            // Relies on phase_entered having been called before the game waits. A false result
            // from push would make the rig stop the platform.
            if (phase_ == Phase::serve) {
                if (points_ == points_wanted_) return q.push(escape_key);
                if (points_ % 3 == 0) q.push(key(points_ % 2 ? 'a' : 'q'));
                return q.push(key(' '));
            }
            return q.push(points_ % 5 == 0 ? escape_key : key('x'));  // both continue the play
        };
    }
    void phase_entered(Phase p) override {
        note_depth();
        phase_ = p;
        if (p == Phase::player_scores || p == Phase::computer_scores) ++points_;
        if (p == Phase::player_scores) ++player_points;
        // With an even count the ball starts at 639.9 going right, and one 0.2 step takes it past
        // 640 for a player's point; with an odd count it goes from 10.1 to 9.9 for the computer's.
        // The key pushed here moves the paddle at each point.
        if (p == Phase::rally) {
            GameState& s = rig_.s;
            const bool right = points_ % 2 == 0;
            s.ball_dir_x = right ? 1.0f : 2.0f;
            s.ball_x = right ? 639.9f : 10.1f;
            rig_.platform.keyboard().push(key(points_ % 4 < 2 ? 'q' : 'a'));
        }
        // At the start phase the state is still all zero and would fail the check.
        if (p != Phase::start) check_invariants(rig_.s);
    }
    void frame_ended(const GameState& s, BallOutcome) override {
        note_depth();
        ++frames;
        check_invariants(s);
    }
    void check_invariants(const GameState& s) {
        // A paddle reaches 12 rows either side of its centre, so 22 and 288 keep it within rows
        // 10..300, between the walls at 3..8 and 302..307.
        const bool ok = s.player_x == 17 && s.computer_x == 625 && s.player_y >= 22 &&
                        s.player_y <= 288 && s.player_y == std::floor(s.player_y) &&
                        s.computer_y >= 22 && s.computer_y <= 277 &&
                        s.computer_y == std::floor(s.computer_y) && s.spin >= 0 && s.spin <= 0.2f &&
                        (s.ball_dir_x == 1 || s.ball_dir_x == 2) &&
                        (s.ball_dir_y == 0 || s.ball_dir_y == 1 || s.ball_dir_y == 2) &&
                        (s.last_move == 0 || s.last_move == 1 || s.last_move == 2);
        // Counted, so that a broken rule gives one failure at the end and not one per frame.
        if (!ok) ++invariant_failures;
    }
    void note_depth() {
        const auto a = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        // Two separate tests, so the first call sets both ends and the difference starts at 0,
        // whichever way the stack grows.
        if (a < lowest) lowest = a;
        if (a > highest) highest = a;
        // Stop a nesting run before it overflows the stack, so that the test fails cleanly.
        if (highest - lowest > 65536) rig_.platform.end_program();
    }

    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    int frames = 0;
    int player_points = 0;
    int invariant_failures = 0;
    int points() const { return points_; }

  private:
    Rig& rig_;
    int points_wanted_;
    int points_ = 0;
    Phase phase_ = Phase::start;
};

TEST(RunGame, HundredThousandPointsRunOnAFlatStackWithTheInvariantsKept) {
    Rig rig;
    LongRun run(rig, 100000);
    rig.watch(&run);
    EXPECT_EQ(rig.run(run_game(rig.game)), 0);
    EXPECT_EQ(run.points(), 100000);
    EXPECT_EQ(run.player_points, 50000);
    EXPECT_EQ(run.frames, 100000);
    EXPECT_EQ(rig.host.queued_count, 100000LL * 701);
    EXPECT_EQ(run.invariant_failures, 0);
    EXPECT_EQ(rig.s.spin, 0.2f) << "the paddle moved at every point";
    // If each point nested a call, 100,000 of them could not fit in 4096 bytes.
    EXPECT_LT(run.highest - run.lowest, 4096u) << "phases must not nest";
}

}  // namespace
}  // namespace volley::test
