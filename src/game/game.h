// The game's routines over one state record and the platform handed to it.
// Each phase returns the next to run_game's loop, so the stack stays flat over any number of
// points. The routines that may wait yield to the game's driver there: coroutines (task.h), and
// in the rally, which runs every frame, plain calls that go on where they stopped (resumable.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "game_state.h"
#include "observer.h"
#include "platform.h"
#include "resumable.h"
#include "task.h"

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
// Each phase's name, by its number: the trace's, the library's, the Python module's and the
// page's (the build copies them from here).
inline constexpr const char* phase_names[] = {"start",         "court",           "serve", "rally",
                                              "player_scores", "computer_scores", "ended"};
static_assert(std::size(phase_names) == static_cast<std::size_t>(Phase::ended) + 1,
              "a name for every phase");
enum class BallOutcome : std::uint8_t { in_court, out_right, out_left };

// "?" for a number that is no phase.
const char* phase_name(Phase phase);
const char* outcome_name(BallOutcome outcome);

// Where the rally's resumable routines stand while they wait.
struct RallyPlaces {
    Place rally_frame = 0;
    Place move_ball = 0;
};

struct Game {
    explicit Game(Platform& p) : platform(p) {}
    ~Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    GameState state;
    Platform& platform;
    FrameStack frames;  // the frames of the routines that are waiting
    RallyPlaces rally;
};

template <class T>
Task<T>::promise_type::promise_type(Game& game, ...) : platform(&game.platform) {}
template <class T>
void* Task<T>::promise_type::operator new(std::size_t size, Game& game, ...) {
    return game.frames.allocate(size);
}

// Runs the whole program from start_game to its end; gives the exit status.
Task<int> run_game(Game& game);
// One phase; gives the next.
Task<Phase> run_phase(Game& game, Phase phase);

Phase start_game(Game& game);
Phase set_up_court(Game& game);
Task<Phase> serve_phase(Game& game);
Task<Phase> rally_loop(Game& game);
// One frame of the rally up to its closing wait: Phase::rally while the rally goes on.
Resumable<Phase> rally_frame(Game& game);
void erase_player_paddle(Game& game);
void add_spin(Game& game);
Resumable<BallOutcome> move_ball(Game& game);
void move_computer_paddle(Game& game);
void erase_computer_paddle(Game& game);
Task<Phase> player_scores(Game& game);
Task<Phase> computer_scores(Game& game);

// Paints a paddle or ball box centred at (x, y). Inline: a rally frame paints four.
inline void fill_paddle_box(Game& game, float x, float y, int colour) {
    game.platform.fill_box(x - paddle_half_width, y - paddle_half_height, x + paddle_half_width,
                           y + paddle_half_height, colour);
}
inline void fill_ball_box(Game& game, float x, float y, int colour) {
    game.platform.fill_box(x - ball_half_size, y - ball_half_size, x + ball_half_size,
                           y + ball_half_size, colour);
}

// The game step after step, each running it until it next waits and saying for what. A step goes
// on at once through a rally frame's close and the fault report's pause, whose moments are the
// driver's: drive it with PacedRunner (paced_runner.h), which keeps them, as every front end does.
class GameRunner {
  public:
    explicit GameRunner(Game& game) : game_(game) {}

    // Runs the game on, if what it waited for has come (or a stop was asked), until its next
    // wait; says what that waits for, `ended` once the program is over. The first step starts it.
    Need step() {
        if (!task_) {
            task_ = run_game(game_);
        } else if (!task_.done()) {
            if (!game_.platform.wait_over()) return game_.platform.need();
            game_.platform.resume();
        }
        if (task_.done()) return {Need::Kind::ended, 0};
        return game_.platform.need();
    }
    // The player ends the program: the game ends at its wait, as a close of the window does.
    void stop() { game_.platform.stop(); }
    bool over() const { return task_ && task_.done(); }
    // Once over.
    int exit_status() const { return task_.result(); }
    Game& game() const { return game_; }

  private:
    Game& game_;
    Task<int> task_;
};

}  // namespace volley
