// The environment's own dice, apart from the game's: sticky actions, no-op starts and each new
// game's time of day. Seeded from the caller's generator (numpy's np_random) with one 64-bit key.
#pragma once

#include <cstdint>

namespace volley_py {

// splitmix64: a 64-bit state, well mixed from any key, and the same draws on every machine.
class EnvRandom {
  public:
    explicit EnvRandom(std::uint64_t key = 0) : state_(key) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), on 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, n) for n > 0; the bias of the modulo is below 2^-40 for the n used here.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

    std::uint64_t state() const { return state_; }

  private:
    std::uint64_t state_;
};

}  // namespace volley_py
