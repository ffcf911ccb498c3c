// The rally: one key, both paddles drawn, the player's move, the ball, the computer, the delay.
#include "game.h"

namespace volley {

void erase_player_paddle(Game& game) {
    fill_paddle_box(game, game.state.player_x, game.state.player_y, erase_colour);
}

// Every step of the player's paddle winds up the spin that a hit hands to the ball.
void add_spin(Game& game) {
    GameState& s = game.state;
    s.spin = s.spin + spin_step;
    if (s.spin > spin_max) s.spin = spin_max;
}

Resumable<Phase> rally_frame(Game& game) {
    Platform& p = game.platform;
    GameState& s = game.state;
    BallOutcome outcome = BallOutcome::in_court;
    VOLLEY_RESUMABLE(game.rally.rally_frame);

    VOLLEY_AWAIT(p.read_key());
    s.rally_key = p.last_key();
    if (p.ended()) return Phase::ended;

    fill_paddle_box(game, s.player_x, s.player_y, draw_colour);
    fill_paddle_box(game, s.computer_x, s.computer_y, draw_colour);

    if (s.rally_key.is(key_escape)) {
        p.end_program();
        return Phase::ended;
    }
    if (s.rally_key.is(key_up) || s.rally_key.is(key_up_shifted)) {
        s.last_move = dir_up;
        erase_player_paddle(game);
        add_spin(game);
        s.player_y = s.player_y - paddle_step;
        if (s.player_y < player_y_min) s.player_y = player_y_min;
    }
    if (s.rally_key.is(key_down) || s.rally_key.is(key_down_shifted)) {
        s.last_move = dir_down;
        erase_player_paddle(game);
        add_spin(game);
        s.player_y = s.player_y + paddle_step;
        if (s.player_y > player_y_max) s.player_y = player_y_max;
    }

    VOLLEY_CALL(outcome, move_ball(game));
    if (p.ended()) return Phase::ended;  // the player closed the game during a tone's wait
    if (outcome != BallOutcome::in_court) {
        if (GameObserver* o = p.observer()) o->frame_ended(s, outcome);
        return outcome == BallOutcome::out_right ? Phase::player_scores : Phase::computer_scores;
    }

    move_computer_paddle(game);

    // The counting delay: its count ends at 1001, and its time, the front end's frame pacing, is
    // the wait that closes the frame in rally_loop.
    s.delay_count = frame_delay_count + 1.0f;
    if (GameObserver* o = p.observer()) o->frame_ended(s, outcome);
    return Phase::rally;
    VOLLEY_RESUMABLE_END;
}

// The rally's one coroutine. Its frames are plain calls; each that leaves the ball in court
// closes with the delay's wait, the one wait of a rally's every frame.
Task<Phase> rally_loop(Game& game) {
    Platform& p = game.platform;
    game.rally = {};  // a rally begins with its routines at their start
    for (;;) {
        Resumable<Phase> frame;
        while (!(frame = rally_frame(game))) co_await RoutineWaits(p);
        if (*frame != Phase::rally) co_return *frame;
        co_await p.end_frame();
        if (p.ended()) co_return Phase::ended;
    }
}

}  // namespace volley
