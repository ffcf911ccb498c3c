// The rules that the game state keeps between rally frames, checked after every frame.
// Shared by the fuzz target, the soak and their tests; the first broken rule is kept as text.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "game.h"

namespace volley::robust {

// Null when the state keeps every rule; otherwise the first one broken.
inline const char* broken_invariant(const GameState& s, BallOutcome outcome) {
    const auto whole = [](float v) { return std::floor(v) == v; };
    const auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };  // NaN: no
    const auto direction = [](float v) { return v == dir_none || v == 1.0f || v == 2.0f; };

    if (s.player_x != start_player_x) return "player_x is not 17";
    if (s.computer_x != start_computer_x) return "computer_x is not 625";
    if (!whole(s.player_y) || !within(s.player_y, player_y_min, player_y_max))
        return "player_y is not a whole number in 22..288";
    if (!whole(s.computer_y) || !within(s.computer_y, computer_y_min, computer_y_max))
        return "computer_y is not a whole number in 22..277";
    if (!within(s.spin, 0.0f, spin_max)) return "spin is outside 0..0.2";
    if (!within(s.ball_speed_y, 0.0f, spin_max)) return "ball_speed_y is outside 0..0.2";
    if (s.ball_dir_x != dir_right && s.ball_dir_x != dir_left) return "ball_dir_x is not 1 or 2";
    if (!direction(s.ball_dir_y)) return "ball_dir_y is not 0, 1 or 2";
    if (!direction(s.last_move)) return "last_move is not 0, 1 or 2";
    // Probes reach 4 pixels ahead, so the centre stays 4 inside columns 5..645; between the
    // walls it stays in the play area.
    if (!within(s.ball_x, 9.0f, 641.0f)) return "ball_x is outside 9..641";
    if (!within(s.ball_y, 9.0f, 301.0f)) return "ball_y is outside the play area 9..301";
    if (outcome == BallOutcome::in_court) {
        if (!whole(s.ai_roll) || !within(s.ai_roll, 0.0f, 3.0f)) return "ai_roll is not 0..3";
        if (s.delay_count != frame_delay_count + 1.0f) return "delay_count is not 1001";
    }
    return nullptr;
}

// Null when the picture agrees with the state: after a frame in court the ball stands on the
// screen. Near the computer's paddle its erasing may black out the ball, so the test stops there.
inline const char* broken_picture(const GameState& s, BallOutcome outcome, const Framebuffer& fb) {
    if (outcome != BallOutcome::in_court || !(s.ball_x <= 600.0f)) return nullptr;
    // Rounded as the screen rounds, ties to even; the ball's centre is always well within range.
    const int x = static_cast<int>(std::lrint(s.ball_x)),
              y = static_cast<int>(std::lrint(s.ball_y));
    if (fb.pixel(x, y) != draw_colour) return "the ball is not on the screen";
    return nullptr;
}

// Watches a whole run: counts frames and points and keeps the first broken rule.
class InvariantWatch : public GameObserver {
  public:
    void phase_entered(Phase phase) override {
        current_phase = phase;
        if (phase == Phase::player_scores) ++player_points;
        if (phase == Phase::computer_scores) ++computer_points;
    }
    void frame_ended(const GameState& state, BallOutcome outcome) override {
        ++frames;
        if (violation.empty()) {
            const char* broken = broken_invariant(state, outcome);
            if (!broken && screen) broken = broken_picture(state, outcome, *screen);
            if (broken) {
                violation = broken;
                violation_frame = frames;
            }
        }
    }

    std::int64_t points() const { return player_points + computer_points; }

    Phase current_phase = Phase::start;
    std::int64_t frames = 0;
    std::int64_t player_points = 0;
    std::int64_t computer_points = 0;
    std::string violation;
    std::int64_t violation_frame = 0;
    // With a screen, the picture is checked too.
    const Framebuffer* screen = nullptr;
};

}  // namespace volley::robust
