// The computer's dice: a linear congruential generator on 24 bits, seeded from the time of day.
#pragma once

#include <cstdint>

#include "time_of_day.h"

namespace volley {

class RandomGenerator {
  public:
    static constexpr std::uint32_t state_at_load = 0x050000;

    float random_unit() {
        state_ = (state_ * 16'598'013u + 12'820'163u) & 0xFFFFFFu;
        return static_cast<float>(state_) * (1.0f / 16'777'216.0f);  // exact
    }

    void seed(TimeOfDay t);
    std::uint32_t state() const { return state_; }
    void set_state(std::uint32_t s) { state_ = s & 0xFFFFFFu; }

  private:
    std::uint32_t state_ = state_at_load;
};

// Seconds since midnight to the hundredth, in single precision, as the seed is formed from it.
float seconds_since_midnight(TimeOfDay t);

}  // namespace volley
