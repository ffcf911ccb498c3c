// Start-up, and the loop that hands control from phase to phase until the program ends.
#include "game.h"

namespace volley {

// Each phase's routine returns the phase to run next, so the order of play lives in those return
// values and run_game only follows them. The state set in start_game reaches later phases through
// the shared Game, and the two name functions give "?" for a value they don't know.
const char* phase_name(Phase phase) {
    const auto number = static_cast<std::size_t>(phase);
    return number < std::size(phase_names) ? phase_names[number] : "?";
}

const char* outcome_name(BallOutcome outcome) {
    switch (outcome) {
        case BallOutcome::in_court:
            return "in_court";
        case BallOutcome::out_right:
            return "out_right";
        case BallOutcome::out_left:
            return "out_left";
    }
    return "?";
}

Phase start_game(Game& game) {
    Platform& p = game.platform;
    p.seed_random_from_clock();
    p.clear_screen();
    p.set_screen_mode(graphics_mode);
    // Once the platform has ended, the state is left as it was and no court is set up.
    if (p.ended()) return Phase::ended;
    GameState& s = game.state;
    s.player_x = start_player_x;
    s.player_y = start_player_y;
    s.ball_x = start_ball_x;
    s.ball_y = start_ball_y;
    s.ball_dir_x = dir_right;
    s.computer_x = start_computer_x;
    s.computer_y = start_computer_y;
    return Phase::court;
}

// The start and court cases never wait, so their Task is already done when awaited and run_game
// goes on without suspending.
Task<Phase> run_phase(Game& game, Phase phase) {
    switch (phase) {
        case Phase::start:
            co_return start_game(game);
        case Phase::court:
            co_return set_up_court(game);
        case Phase::serve:
            co_return co_await serve_phase(game);
        case Phase::rally:
            co_return co_await rally_loop(game);
        case Phase::player_scores:
            co_return co_await player_scores(game);
        case Phase::computer_scores:
            co_return co_await computer_scores(game);
        case Phase::ended:
            break;
    }
    co_return Phase::ended;
}

Task<int> run_game(Game& game) {
    Phase phase = Phase::start;
    // The platform is asked too, since it can end while a routine still names another phase.
    while (phase != Phase::ended && !game.platform.ended()) {
        if (GameObserver* o = game.platform.observer()) o->phase_entered(phase);
        phase = co_await run_phase(game, phase);
    }
    co_await game.platform.finish_report();
    co_return game.platform.exit_status();
}

}  // namespace volley
