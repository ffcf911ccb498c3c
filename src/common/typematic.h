// A held control repeats as a held PC key does, at the keyboard's default typematic: the first
// press at once, the next half a second later, then 10.9 a second. The page's copy of the two
// numbers is made from this file by the build.
#pragma once

#include <cmath>
#include <cstdint>

namespace volley {

inline constexpr int typematic_delay_ms = 500;
inline constexpr double typematic_rate_hz = 10.9;

// Looked at with the time and whether the control is held; says whether a press is due. The
// repeats keep their own beat from the first one on, so that rounding never adds up; a look that
// comes late gives one press, not a burst of the ones it missed.
class Typematic {
  public:
    // `now_us`: any clock in microseconds that never goes back.
    bool press_due(std::int64_t now_us, bool held) {
        if (!held) {
            holding_ = false;
            return false;
        }
        if (!holding_) {
            holding_ = true;
            first_repeat_us_ = now_us + typematic_delay_ms * std::int64_t{1000};
            repeats_ = 0;
            return true;
        }
        if (now_us < repeat_at(repeats_)) return false;
        while (now_us >= repeat_at(repeats_ + 1)) ++repeats_;  // the ones a late look missed
        ++repeats_;
        return true;
    }

  private:
    std::int64_t repeat_at(std::int64_t n) const {
        return first_repeat_us_ + std::llround(static_cast<double>(n) * 1e6 / typematic_rate_hz);
    }

    bool holding_ = false;
    std::int64_t first_repeat_us_ = 0;
    std::int64_t repeats_ = 0;  // repeats given since the first press
};

}  // namespace volley
