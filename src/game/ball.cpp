// The ball: one step on each axis, each followed by a single-pixel probe ahead of it.
#include "game.h"

namespace volley {

// Erases the ball, moves it in x and then y, and redraws it only if it is still in court. A tone
// that must wait returns an empty result with the ball still erased; the next call goes on after
// that tone, repeating no step.
Resumable<BallOutcome> move_ball(Game& game) {
    Platform& p = game.platform;
    GameState& s = game.state;
    VOLLEY_RESUMABLE(game.rally.move_ball);

    fill_ball_box(game, s.ball_x, s.ball_y, erase_colour);

    if (s.ball_dir_x == dir_right) {
        s.ball_x = s.ball_x + ball_step_x;
        if (p.read_pixel(s.ball_x + probe_distance, s.ball_y) == draw_colour) {
            // The leftward block below now runs in this same call, taking back the 0.2 step.
            s.ball_dir_x = dir_left;
            VOLLEY_AWAIT(p.play_tone(right_bounce_hz, bounce_ticks));
        }
    }
    if (s.ball_dir_x == dir_right && s.ball_x > right_out_x) return BallOutcome::out_right;

    if (s.ball_dir_x == dir_left) {
        s.ball_x = s.ball_x - ball_step_x;
        if (p.read_pixel(s.ball_x - probe_distance, s.ball_y) == draw_colour) {
            s.ball_dir_x = dir_right;
            // From zero spin, five paddle steps give 0.05 here. While last_move is dir_none,
            // neither vertical block runs and the ball flies level.
            s.ball_speed_y = s.spin;
            s.ball_dir_y = s.last_move;
            VOLLEY_AWAIT(p.play_tone(left_bounce_hz, bounce_ticks));
        }
    }
    if (s.ball_dir_x == dir_left && s.ball_x < left_out_x) return BallOutcome::out_left;

    if (s.ball_dir_y == dir_up) {
        s.ball_y = s.ball_y - s.ball_speed_y;
        if (p.read_pixel(s.ball_x, s.ball_y - probe_distance) == draw_colour) {
            s.ball_dir_y = dir_down;
            VOLLEY_AWAIT(p.play_tone(wall_bounce_hz, bounce_ticks));
        }
    }
    if (s.ball_dir_y == dir_down) {
        s.ball_y = s.ball_y + s.ball_speed_y;
        if (p.read_pixel(s.ball_x, s.ball_y + probe_distance) == draw_colour) {
            // Unlike the turn downward, this one moves the ball only on the next frame.
            s.ball_dir_y = dir_up;
            VOLLEY_AWAIT(p.play_tone(wall_bounce_hz, bounce_ticks));
        }
    }

    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
    return BallOutcome::in_court;
    VOLLEY_RESUMABLE_END;
}

}  // namespace volley
