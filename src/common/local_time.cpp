/*
 * Reads the clock once, so all four fields agree; hundredths are cut, not rounded: 999,999,999 ns
 * gives 99.
 */
#include "local_time.h"

#include <time.h>

namespace volley {

TimeOfDay local_time_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace volley
