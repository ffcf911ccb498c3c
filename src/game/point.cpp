// The end of a point: the winner's text, the rising sweep, a wait for a key, a new serve.
#include <cmath>

#include "game.h"

namespace volley {

namespace {

// False when the program ended during the sweep.
Task<bool> play_sweep(Game& game) {
    GameState& s = game.state;
    Platform& p = game.platform;
    for (s.sweep_frequency = sweep_start_hz; s.sweep_frequency <= sweep_end_hz;
         s.sweep_frequency = s.sweep_frequency + 1.0f) {
        co_await p.play_tone(static_cast<int>(std::nearbyint(s.sweep_frequency)), sweep_ticks);
        if (p.ended()) co_return false;
    }
    co_return true;
}

// Waits for a key; false when the program ended (code 31, end of input, or the player closed it).
Task<bool> wait_at_pause(Game& game) {
    GameState& s = game.state;
    Platform& p = game.platform;
    do {
        s.pause_key = co_await p.read_key();
        if (p.ended()) co_return false;
        if (s.pause_key.empty()) co_await p.wait_for_key();
    } while (s.pause_key.empty());
    if (s.pause_key.is(key_quit_at_pause)) {
        p.end_program();
        co_return false;
    }
    co_return true;
}

}  // namespace

Task<Phase> player_scores(Game& game) {
    GameState& s = game.state;
    Platform& p = game.platform;
    p.set_text_position(winner_row, player_winner_column);
    p.print_text(winner_text);
    if (!co_await play_sweep(game)) co_return Phase::ended;
    s.ball_x = s.player_x + serve_offset_x;
    s.ball_y = s.player_y;
    if (!co_await wait_at_pause(game)) co_return Phase::ended;
    p.set_text_position(winner_row, player_winner_column);
    p.print_text(blank_text);
    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
    co_return Phase::court;
}

Task<Phase> computer_scores(Game& game) {
    GameState& s = game.state;
    Platform& p = game.platform;
    p.set_text_position(winner_row, computer_winner_column);
    p.print_text(winner_text);
    if (!co_await play_sweep(game)) co_return Phase::ended;
    if (!co_await wait_at_pause(game)) co_return Phase::ended;
    p.set_text_position(winner_row, computer_winner_column);
    p.print_text(blank_text);
    s.ball_x = s.computer_x - serve_offset_x;
    s.ball_y = s.computer_y;
    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
    co_return Phase::court;
}

}  // namespace volley
