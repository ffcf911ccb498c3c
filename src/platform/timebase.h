// The one time unit shared by the tone timeline, the clocks and the front ends.
// A thousandth of a PC timer count: both a millisecond and a tone period are whole numbers of it.
#pragma once

#include <cstdint>

namespace volley {

using Time = std::int64_t;

inline constexpr Time pit_hz = 1'193'182;
inline constexpr Time time_per_second = pit_hz * 1000;  // 1,193,182,000
inline constexpr Time time_per_ms = pit_hz;             // 1,193,182
inline constexpr Time counts_per_clock_tick = 65'536;
inline constexpr Time time_per_clock_tick = counts_per_clock_tick * 1000;
inline constexpr Time periods_per_clock_tick = 32;
inline constexpr Time time_per_period = time_per_clock_tick / periods_per_clock_tick;  // 2,048,000

// The moment `period` whole tone periods after time 0.
constexpr Time period_start(std::int64_t period) {
    return period * time_per_period;
}

constexpr double to_seconds(Time t) {
    return static_cast<double>(t) / time_per_second;
}
constexpr Time from_nanoseconds(std::int64_t ns) {
    // Split to stay exact and inside 64 bits for any uptime.
    return (ns / 1'000'000'000) * time_per_second + (ns % 1'000'000'000) * pit_hz / 1'000'000;
}

}  // namespace volley
