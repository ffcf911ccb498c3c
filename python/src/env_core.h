// One learning environment over one game: actions held for a few reads, a point's reward, the
// pause after a point got through, the observation written where the caller says. No Python here,
// so that a pool of threads may step many at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "handles.h"

namespace volley_py {

enum class ObsKind : std::uint8_t { state, screen };

struct EnvOptions {
    ObsKind obs = ObsKind::state;
    int frame_skip = 1;
    std::int64_t max_steps = 0;  // 0: no bound
};

// The state vector: the library's frame fields (the trace's), then the phase's number.
std::size_t state_size();
inline constexpr int action_count = 4;

struct EnvStep {
    double reward = 0;
    bool terminated = false;
    bool truncated = false;
};

// A whole environment's state, for search and branching.
struct EnvSnapshot {
    SnapshotPtr game;
    std::uint64_t seed = 0;
    std::int64_t steps = 0;
    int player_points = 0, computer_points = 0;
    bool at_point = false, done = false;
};

// The time of day a seed starts its game at: the seed's hundredths after midnight, over a day.
std::string time_of_seed(std::uint64_t seed);
// The seed of the game that follows a truncated one: a function of the seed alone, so that an
// environment's games do not depend on how many others run beside it.
std::uint64_t next_seed(std::uint64_t seed);

class EnvCore {
  public:
    EnvCore(EnvOptions options, std::uint64_t first_seed);

    // Throws Error(ARGUMENT) unless `action` is one of the actions.
    static void check_action(std::int64_t action);

    // With a seed, a new game from it. Without, the game goes on to its next serve when it waits
    // after a point; otherwise a new game starts from the next seed (the first seed at first).
    void reset(std::optional<std::uint64_t> seed);
    EnvStep step(std::int64_t action);

    std::size_t obs_size() const;  // in elements: floats or bytes
    void write_obs(float* out) const;
    void write_obs(std::uint8_t* out) const;
    // Into the buffer of the options' kind.
    void write_obs(void* out) const;

    EnvSnapshot save() const;
    void restore(const EnvSnapshot& snapshot);

    const EnvOptions& options() const { return options_; }
    bool started() const { return game_ != nullptr; }
    bool done() const { return done_; }
    volley_phase phase() const;
    std::uint64_t seed() const { return seed_; }
    std::int64_t steps() const { return steps_; }
    int player_points() const { return player_points_; }
    int computer_points() const { return computer_points_; }
    const volley_game* game() const { return game_.get(); }

  private:
    void start(std::uint64_t seed);
    void require_game() const;

    EnvOptions options_;
    GamePtr game_;
    std::uint64_t first_seed_;
    std::uint64_t seed_ = 0;
    std::int64_t steps_ = 0;
    int player_points_ = 0, computer_points_ = 0;  // over the whole game, every episode
    bool at_point_ = false;                        // the last step ended with a point
    bool done_ = false;
};

}  // namespace volley_py
