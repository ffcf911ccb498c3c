// n environments stepped together on a pool of threads, into batched buffers that the caller
// owns, with Gymnasium's two ways of starting the next episode of an env whose episode ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "env_core.h"
#include "step_pool.h"

namespace volley_py {

enum class AutoresetMode : std::uint8_t {
    next_step,  // the step after the end resets the env, its action unused
    same_step,  // the end's own step resets it: the last observation goes to final_obs
};

struct VectorBuffers {
    void* obs = nullptr;        // n observations
    void* final_obs = nullptr;  // n observations, the rows of the envs that ended (same step)
    double* rewards = nullptr;
    bool* terminated = nullptr;
    bool* truncated = nullptr;
    std::uint8_t* phases = nullptr;        // where each game waits after the step
    std::uint8_t* final_phases = nullptr;  // where it waited at the end (same step)
    bool* restarted = nullptr;             // a new episode began in the step
    double* episode_return = nullptr;      // of the episode that ended in the step, else 0
    std::int64_t* episode_length = nullptr;
};

class VectorCore {
  public:
    VectorCore(std::size_t n, EnvOptions options, int threads, AutoresetMode mode);

    std::size_t size() const { return envs_.size(); }
    std::size_t obs_bytes() const;  // of one observation
    EnvCore& env(std::size_t i) { return envs_[i]; }
    const EnvCore& env(std::size_t i) const { return envs_[i]; }
    int threads() const { return pool_.threads(); }
    AutoresetMode mode() const { return mode_; }

    // A key per env reseeds it (none: it keeps its generator); the envs that `mask` marks (all
    // when it is null) start a new episode and write their rows of `obs` and `phases`.
    void reset(const std::vector<std::optional<std::uint64_t>>& keys, const bool* mask, void* obs,
               std::uint8_t* phases);
    // `actions` holds n actions; every one is checked before any env steps.
    void step(const std::int64_t* actions, const VectorBuffers& out);

  private:
    std::size_t grain() const;  // the fewest envs a thread takes at once

    std::vector<EnvCore> envs_;
    StepPool pool_;
    AutoresetMode mode_;
};

}  // namespace volley_py
