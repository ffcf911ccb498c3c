// The serve: "a" sends the ball up, "q" down, space starts play, Escape ends the program.
#include "game.h"

namespace volley {

Task<Phase> serve_phase(Game& game) {
    Platform& p = game.platform;
    GameState& s = game.state;
    for (;;) {
        s.serve_key = co_await p.read_key();
        if (p.ended()) co_return Phase::ended;
        if (s.serve_key.is(key_down) || s.serve_key.is(key_down_shifted)) {
            s.ball_speed_y = serve_speed_y;
            s.ball_dir_y = dir_up;
        }
        if (s.serve_key.is(key_up) || s.serve_key.is(key_up_shifted)) {
            s.ball_speed_y = serve_speed_y;
            s.ball_dir_y = dir_down;
        }
        if (s.serve_key.empty()) {
            // Nothing happens until a key comes: wait instead of spinning.
            co_await p.wait_for_key();
            continue;
        }
        if (s.serve_key.is(key_escape)) {
            p.end_program();
            co_return Phase::ended;
        }
        if (s.serve_key.is(key_serve)) co_return Phase::rally;
    }
}

}  // namespace volley
