// The real game's clock: the monotonic clock from the program's start, in timeline units,
// and back again for the deadlines of waits. The wall clock is read only for the seed.
#pragma once

#include <chrono>
#include <cstdint>

#include "timebase.h"

namespace volley {

class Clock {
  public:
    using Point = std::chrono::steady_clock::time_point;

    Clock() : start_(std::chrono::steady_clock::now()) {}

    Time now() const { return from_nanoseconds(nanoseconds_since_start()); }
    std::int64_t nanoseconds_since_start() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }
    // The first moment at which now() >= t.
    Point point_of(Time t) const {
        if (t <= 0) return start_;
        const std::int64_t whole = t / time_per_second, rest = t % time_per_second;
        // rest * 1e9 stays below 2^63 since rest < 1.2e9.
        const std::int64_t ns =
            whole * 1'000'000'000 + (rest * 1'000'000'000 + time_per_second - 1) / time_per_second;
        return start_ + std::chrono::nanoseconds(ns);
    }
    Point start() const { return start_; }

  private:
    Point start_;
};

}  // namespace volley
