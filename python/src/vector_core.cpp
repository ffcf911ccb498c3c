// The batched step: each thread steps and writes its own slice of envs and rows.
#include "vector_core.h"

namespace volley_py {

// A thread count below 1 becomes 1, which starts no workers: the caller then runs every job
// itself.
VectorCore::VectorCore(std::size_t n, EnvOptions options, int threads, AutoresetMode mode)
    : pool_(threads < 1 ? 1 : threads), mode_(mode) {
    // At least one env must exist, since grain() and obs_bytes() read envs_.front().
    if (n == 0) throw Error(VOLLEY_ERROR_ARGUMENT, "a vector of environments needs at least one");
    check_options(options);
    envs_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) envs_.emplace_back(options);
}

// StepPool::run divides the env count by this to cap the slices: 20 state envs give at most 20 / 8
// = 2, and 20 of another kind 10.
std::size_t VectorCore::grain() const {
    // A few microseconds of work a chunk: a state env's step is under one, a screen's copy more.
    return envs_.front().options().obs == ObsKind::state ? 8 : 2;
}

// One size serves every row because all envs are built from the same options.
std::size_t VectorCore::obs_bytes() const {
    const EnvCore& e = envs_.front();
    return e.obs_size() * (e.options().obs == ObsKind::state ? sizeof(float) : 1);
}

void VectorCore::reset(const std::vector<std::optional<std::uint64_t>>& keys, const bool* mask,
                       void* obs, std::uint8_t* phases) {
    if (keys.size() != envs_.size())
        throw Error(VOLLEY_ERROR_ARGUMENT, "one seed is needed for each environment");
    // Checked for all envs before the pool starts, so that a refused call has reseeded and reset
    // none. A masked-out env needs no key.
    for (std::size_t i = 0; i < envs_.size(); ++i)
        if ((!mask || mask[i]) && !keys[i] && !envs_[i].seeded())
            throw Error(VOLLEY_ERROR_ARGUMENT,
                        "an environment reset for the first time needs a key");
    const std::size_t row = obs_bytes();
    pool_.run(envs_.size(), grain(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // A skipped env keeps its game and its rows, and a key given for it goes unused.
            if (mask && !mask[i]) continue;
            EnvCore& e = envs_[i];
            if (keys[i]) e.seed(*keys[i]);
            e.reset();
            // Row i starts at byte i * row, so threads holding different envs never write the same
            // bytes and need no lock.
            e.write_obs(static_cast<char*>(obs) + i * row);
            phases[i] = static_cast<std::uint8_t>(e.phase());
        }
    });
}

void VectorCore::step(const std::int64_t* actions, const VectorBuffers& out) {
    // An action is checked even where next_step mode will ignore it.
    for (std::size_t i = 0; i < envs_.size(); ++i) {
        EnvCore::check_action(actions[i]);
        if (!envs_[i].started())
            throw Error(VOLLEY_ERROR_ENDED, "the environments have not been reset");
    }
    const std::size_t row = obs_bytes();
    const auto step_envs = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            EnvCore& e = envs_[i];
            out.episode_return[i] = 0;
            out.episode_length[i] = 0;
            // Here done() still tells of the previous step, so the final observation has already
            // gone out in obs.
            if (mode_ == AutoresetMode::next_step && e.done()) {
                e.reset();
                out.rewards[i] = 0;
                out.terminated[i] = out.truncated[i] = false;
                out.restarted[i] = true;
            } else {
                const EnvStep r = e.step(actions[i]);
                out.rewards[i] = r.reward;
                out.terminated[i] = r.terminated;
                out.truncated[i] = r.truncated;
                out.restarted[i] = false;
                if (e.done()) {
                    out.episode_return[i] = e.episode_return();
                    out.episode_length[i] = e.steps();
                    // The final row, the return and the length are taken before reset() starts the
                    // new episode. In next_step mode final_obs and final_phases are never touched.
                    if (mode_ == AutoresetMode::same_step) {
                        e.write_obs(static_cast<char*>(out.final_obs) + i * row);
                        out.final_phases[i] = static_cast<std::uint8_t>(e.phase());
                        e.reset();
                        out.restarted[i] = true;
                    }
                }
            }
            // After a same_step restart these describe the new episode, while the reward and end
            // flags stay those of the old one.
            out.phases[i] = static_cast<std::uint8_t>(e.phase());
            e.write_obs(static_cast<char*>(out.obs) + i * row);
        }
    };
    // The steps are the job the pool times to choose its thread count.
    pool_.run(envs_.size(), grain(), step_envs, /*tune=*/true);
}

}  // namespace volley_py
