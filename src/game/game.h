// The game's routines over one state record and the platform handed to it.
// Each phase returns the next to run_game's loop, so the stack stays flat over any number of
// points.
#pragma once

#include <cstdint>

#include "game_state.h"
#include "platform.h"

namespace volley {

enum class Phase : std::uint8_t {
    start,
    court,
    serve,
    rally,
    player_scores,
    computer_scores,
    ended
};
enum class BallOutcome : std::uint8_t { in_court, out_right, out_left };

const char* phase_name(Phase phase);
const char* outcome_name(BallOutcome outcome);

// Watches the game go by, for traces and recordings; changes nothing.
class GameObserver {
  public:
    virtual ~GameObserver() = default;
    virtual void phase_entered(Phase) {}
    // At the end of every rally frame; a frame whose ball went out ends when move_ball returns.
    virtual void frame_ended(const GameState&, BallOutcome) {}
};

struct Game {
    explicit Game(Platform& p, GameObserver* o = nullptr) : platform(p), observer(o) {}
    GameState state;
    Platform& platform;
    GameObserver* observer;
};

// Runs the whole program from start_game to its end; returns the exit status.
int run_game(Game& game);
// One phase; returns the next.
Phase run_phase(Game& game, Phase phase);

Phase start_game(Game& game);
Phase set_up_court(Game& game);
Phase serve_phase(Game& game);
Phase rally_loop(Game& game);
// One frame of the rally: Phase::rally while the rally goes on.
Phase rally_frame(Game& game);
void erase_player_paddle(Game& game);
void add_spin(Game& game);
BallOutcome move_ball(Game& game);
void move_computer_paddle(Game& game);
void erase_computer_paddle(Game& game);
Phase player_scores(Game& game);
Phase computer_scores(Game& game);

// Paints a paddle or ball box centred at (x, y).
void fill_paddle_box(Game& game, float x, float y, int colour);
void fill_ball_box(Game& game, float x, float y, int colour);

}  // namespace volley
