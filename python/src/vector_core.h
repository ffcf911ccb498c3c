// n environments stepped together on a pool of threads, into batched buffers that the caller
// owns. An environment whose episode ends is reset in the same step: its last observation goes to
// the final buffer and its first of the next episode to the observation buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "env_core.h"
#include "step_pool.h"

namespace volley_py {

struct VectorBuffers {
    void* obs = nullptr;        // n observations
    void* final_obs = nullptr;  // n observations, the rows of the envs that ended
    double* rewards = nullptr;
    bool* terminated = nullptr;
    bool* truncated = nullptr;
};

class VectorCore {
  public:
    VectorCore(std::size_t n, EnvOptions options, int threads);

    std::size_t size() const { return envs_.size(); }
    std::size_t obs_bytes() const;  // of one observation
    EnvCore& env(std::size_t i) { return envs_[i]; }
    const EnvCore& env(std::size_t i) const { return envs_[i]; }
    int threads() const { return pool_.threads(); }

    // One seed per env, or none for each env's own choice (see EnvCore::reset).
    void reset(const std::vector<std::optional<std::uint64_t>>& seeds, void* obs);
    // `actions` holds n actions; every one is checked before any env steps.
    void step(const std::int64_t* actions, const VectorBuffers& out);

  private:
    std::size_t grain() const;  // the fewest envs a thread takes at once

    std::vector<EnvCore> envs_;
    StepPool pool_;
};

}  // namespace volley_py
