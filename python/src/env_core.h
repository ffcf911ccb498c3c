// One learning environment over one game: sticky actions, no-op starts, the automatic serve, the
// points an episode lasts and its step bound, the observation written where the caller says. No
// Python here, so that a pool of threads may step many at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "env_random.h"
#include "handles.h"

namespace volley_py {

enum class ObsKind : std::uint8_t { state, screen };

struct EnvOptions {
    ObsKind obs = ObsKind::state;
    int frame_skip = 1;
    std::int64_t max_episode_steps = 0;    // 0: no bound
    double repeat_action_probability = 0;  // per read: the last read's action again
    int noop_max = 0;                      // reads with no key at an episode's start, 0 to this
    int auto_serve_reads = -1;             // reads at a serve before it is made; -1: never
    int points_per_episode = 1;
};

// The largest noop_max: far fewer reads than a ball takes to cross, so no point falls in them.
inline constexpr int noop_max_limit = 1000;

// Throws Error(ARGUMENT) naming the option that is out of range.
void check_options(const EnvOptions& options);

// The state vector: the library's frame fields (the trace's), then the phase's number.
std::size_t state_size();
inline constexpr int action_count = 4;

struct EnvStep {
    double reward = 0;
    bool terminated = false;
    bool truncated = false;
};

// A whole environment's state, for search and branching.
// What an environment keeps of its game beside the game itself: saved and restored with it.
struct EnvProgress {
    std::string time_of_day;
    EnvRandom random;
    std::int64_t steps = 0;
    double episode_return = 0;
    int player_points = 0, computer_points = 0;  // over the whole game, every episode
    int episode_points = 0;
    int last_action = 0;    // the action the last read took, which a sticky read takes again
    int serve_reads = 0;    // reads at the present serve
    bool at_point = false;  // the last episode ended with its last point
    bool done = false;
    bool new_game = true;
};

struct EnvSnapshot {
    SnapshotPtr game;
    const volley_game* source = nullptr;  // the game it came from, the only one that takes it
    EnvProgress progress;
};

// "HH:MM:SS.hh" for hundredths of a second after midnight, over a day.
std::string time_of_day_text(std::uint64_t hundredths);

class EnvCore {
  public:
    explicit EnvCore(const EnvOptions& options);

    // Throws Error(ARGUMENT) unless `action` is one of the actions.
    static void check_action(std::int64_t action);

    // The generator anew from `key`; the next reset starts a new game.
    void seed(std::uint64_t key);
    bool seeded() const { return seeded_; }
    // A new episode. After one that ended at its last point the game goes on through its pause to
    // the next serve; otherwise (first, after a seed, after truncation or mid-episode) a new game
    // starts at a time of day drawn from the generator. Then the no-op start.
    void reset();
    EnvStep step(std::int64_t action);

    std::size_t obs_size() const;  // in elements: floats or bytes
    void write_obs(float* out) const;
    void write_obs(std::uint8_t* out) const;
    // Into the buffer of the options' kind.
    void write_obs(void* out) const;
    // The (350, 640) palette indices, whatever the observation.
    void write_screen(std::uint8_t* out) const;

    EnvSnapshot save() const;
    // Whether restore would take `snapshot`: the env still plays the game it came from.
    bool takes(const EnvSnapshot& snapshot) const;
    // Throws Error(SNAPSHOT), the env unchanged, unless it takes `snapshot`.
    void restore(const EnvSnapshot& snapshot);

    const EnvOptions& options() const { return options_; }
    bool started() const { return game_ != nullptr; }
    bool done() const { return progress_.done; }
    volley_phase phase() const;
    const std::string& time_of_day() const { return progress_.time_of_day; }
    std::int64_t steps() const { return progress_.steps; }
    double episode_return() const { return progress_.episode_return; }
    int player_points() const { return progress_.player_points; }
    int computer_points() const { return progress_.computer_points; }
    const volley_game* game() const { return game_.get(); }

  private:
    void start();
    void require_game() const;
    // One read of the keyboard with `action`'s key, or the serve's when its wait is over.
    volley_step_result press(int action);
    // Past the pause after a point, to the next serve.
    void go_on_after_point();

    EnvOptions options_;
    GamePtr game_;
    EnvProgress progress_;
    bool seeded_ = false;
};

}  // namespace volley_py
