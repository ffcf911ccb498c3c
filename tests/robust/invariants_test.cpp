// The invariant checker that the fuzz target and the soak rely on: it must pass a state that
// keeps the rules and name each rule broken, or those runs would check nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "invariants.h"

namespace volley::robust {
namespace {

// A mid-rally state that keeps every rule.
GameState rally_state() {
    // Several fields sit exactly on their upper limit: computer_y at 277, ai_roll at 3, spin and
    // ball_speed_y at spin_max. Passing this state therefore shows that those limits are
    // inclusive. The ball's x is below 600, where the picture check applies.
    GameState s;
    s.player_x = start_player_x;
    s.player_y = 160;
    s.computer_x = start_computer_x;
    s.computer_y = 277;
    s.ball_x = 300.2f;
    s.ball_y = 150.03f;
    s.ball_dir_x = dir_left;
    s.ball_dir_y = dir_down;
    s.ball_speed_y = spin_max;
    s.spin = spin_max;
    s.last_move = dir_up;
    s.ai_roll = 3;
    s.delay_count = 1001;
    return s;
}

TEST(InvariantChecker, PassesStatesThatKeepTheRules) {
    EXPECT_EQ(broken_invariant(rally_state(), BallOutcome::in_court), nullptr);
    // Takes the ends that the rally state leaves out: the highest player_y, the lowest computer_y,
    // no spin and no direction.
    GameState at_limits = rally_state();
    at_limits.player_y = player_y_max;
    at_limits.computer_y = computer_y_min;
    at_limits.ball_dir_y = dir_none;
    at_limits.last_move = dir_none;
    at_limits.spin = 0;
    EXPECT_EQ(broken_invariant(at_limits, BallOutcome::in_court), nullptr);
    // A frame whose ball went out ends before the computer's step and the delay.
    GameState out = rally_state();
    // Still inside the 641 limit, which holds for every outcome. The delay and roll set next would
    // break their rules in court, but are checked only there.
    out.ball_x = 640.2f;
    out.delay_count = 0;
    out.ai_roll = 0.5f;
    EXPECT_EQ(broken_invariant(out, BallOutcome::out_right), nullptr);
}

TEST(InvariantChecker, NamesEachBrokenRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* field;
        // std::function and not a plain function pointer, because the NaN cases capture a
        // variable.
        std::function<void(GameState&)> damage;
    };
    // Each case breaks one rule and leaves the others whole, as the checker names only the first
    // it finds. Values are chosen to isolate a condition: 160.5 is in range but not whole, 298 is
    // whole but out of range, and 282 would suit the player's paddle but not the computer's. NaN
    // fails because every comparison with it is false.
    const Case cases[] = {
        {"player_x", [](GameState& s) { s.player_x = 18; }},
        {"computer_x", [](GameState& s) { s.computer_x = 624; }},
        {"player_y", [](GameState& s) { s.player_y = 160.5f; }},
        {"player_y", [](GameState& s) { s.player_y = 12; }},
        {"player_y", [](GameState& s) { s.player_y = 298; }},
        {"player_y", [=](GameState& s) { s.player_y = nan; }},
        {"computer_y", [](GameState& s) { s.computer_y = 282; }},
        {"computer_y", [](GameState& s) { s.computer_y = 21.5f; }},
        {"spin", [](GameState& s) { s.spin = std::nextafter(spin_max, 1.0f); }},
        {"spin", [](GameState& s) { s.spin = -0.01f; }},
        {"ball_speed_y", [](GameState& s) { s.ball_speed_y = 0.21f; }},
        {"ball_dir_x", [](GameState& s) { s.ball_dir_x = 0; }},
        {"ball_dir_y", [](GameState& s) { s.ball_dir_y = 3; }},
        {"ball_dir_y", [](GameState& s) { s.ball_dir_y = 1.5f; }},
        {"last_move", [](GameState& s) { s.last_move = -1; }},
        {"ball_x", [](GameState& s) { s.ball_x = 650; }},
        {"ball_y", [](GameState& s) { s.ball_y = 305; }},
        {"ball_y", [=](GameState& s) { s.ball_y = nan; }},
        {"ai_roll", [](GameState& s) { s.ai_roll = 4; }},
        {"delay_count", [](GameState& s) { s.delay_count = 1000; }},
    };
    for (const Case& c : cases) {
        GameState s = rally_state();
        c.damage(s);
        const char* broken = broken_invariant(s, BallOutcome::in_court);
        // Must stop the test here, since the next line builds a string from the pointer.
        ASSERT_NE(broken, nullptr) << c.field;
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the field's name.
        EXPECT_EQ(std::string(broken).rfind(c.field, 0), 0u) << c.field << ": " << broken;
    }
}

TEST(InvariantChecker, WantsTheBallOnTheScreenAwayFromTheComputersPaddle) {
    Framebuffer fb;
    fb.clear();
    GameState s = rally_state();
    EXPECT_NE(broken_picture(s, BallOutcome::in_court, fb), nullptr);
    // The centre rounds to (300, 150), the one pixel the checker looks at, and this box covers it.
    fb.fill_box(298, 148, 302, 152, draw_colour);  // the ball box at (300.2, 150.03)
    EXPECT_EQ(broken_picture(s, BallOutcome::in_court, fb), nullptr);
    fb.clear();
    EXPECT_EQ(broken_picture(s, BallOutcome::out_left, fb), nullptr);  // erased, not drawn
    // Past column 600 the blank picture is accepted even in court.
    s.ball_x = 620;
    EXPECT_EQ(broken_picture(s, BallOutcome::in_court, fb), nullptr);
}

TEST(InvariantWatch, KeepsTheFirstBrokenRuleAndCountsPoints) {
    InvariantWatch watch;
    GameState s = rally_state();
    watch.frame_ended(s, BallOutcome::in_court);
    s.spin = 1;
    watch.frame_ended(s, BallOutcome::in_court);
    // Spin is still broken, but player_y is checked before it, so this frame alone would be
    // reported as player_y. That the text stays with spin and frame 2 shows that later faults do
    // not replace the first.
    s.player_y = 0;
    watch.frame_ended(s, BallOutcome::in_court);
    watch.phase_entered(Phase::player_scores);
    watch.phase_entered(Phase::computer_scores);
    watch.phase_entered(Phase::computer_scores);
    EXPECT_EQ(watch.frames, 3);
    EXPECT_EQ(watch.violation_frame, 2);
    EXPECT_EQ(watch.violation.rfind("spin", 0), 0u);
    EXPECT_EQ(watch.player_points, 1);
    EXPECT_EQ(watch.computer_points, 2);
    EXPECT_EQ(watch.current_phase, Phase::computer_scores);
}

}  // namespace
}  // namespace volley::robust
