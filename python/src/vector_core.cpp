// The batched step: each thread steps and writes its own slice of envs and rows.
#include "vector_core.h"

namespace volley_py {

VectorCore::VectorCore(std::size_t n, EnvOptions options, int threads)
    : pool_(threads < 1 ? 1 : threads) {
    if (n == 0) throw Error(VOLLEY_ERROR_ARGUMENT, "a vector of environments needs at least one");
    envs_.reserve(n);
    // Env i's first game has seed i, so that n envs never start as one.
    for (std::size_t i = 0; i < n; ++i) envs_.emplace_back(options, i);
}

std::size_t VectorCore::grain() const {
    // A few microseconds of work a chunk: a state env's step is under one, a screen's copy more.
    return envs_.front().options().obs == ObsKind::state ? 8 : 2;
}

std::size_t VectorCore::obs_bytes() const {
    const EnvCore& e = envs_.front();
    return e.obs_size() * (e.options().obs == ObsKind::state ? sizeof(float) : 1);
}

void VectorCore::reset(const std::vector<std::optional<std::uint64_t>>& seeds, void* obs) {
    if (seeds.size() != envs_.size())
        throw Error(VOLLEY_ERROR_ARGUMENT, "one seed is needed for each environment");
    const std::size_t row = obs_bytes();
    pool_.run(envs_.size(), grain(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            envs_[i].reset(seeds[i]);
            envs_[i].write_obs(static_cast<char*>(obs) + i * row);
        }
    });
}

void VectorCore::step(const std::int64_t* actions, const VectorBuffers& out) {
    for (std::size_t i = 0; i < envs_.size(); ++i) {
        EnvCore::check_action(actions[i]);
        if (!envs_[i].started())
            throw Error(VOLLEY_ERROR_ENDED, "the environments have not been reset");
    }
    const std::size_t row = obs_bytes();
    pool_.run(envs_.size(), grain(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            EnvCore& e = envs_[i];
            const EnvStep r = e.step(actions[i]);
            out.rewards[i] = r.reward;
            out.terminated[i] = r.terminated;
            out.truncated[i] = r.truncated;
            if (r.terminated || r.truncated) {
                e.write_obs(static_cast<char*>(out.final_obs) + i * row);
                e.reset(std::nullopt);
            }
            e.write_obs(static_cast<char*>(out.obs) + i * row);
        }
    });
}

}  // namespace volley_py
