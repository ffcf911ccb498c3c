// The wall clock is read once, for the seed; everything else runs on the monotonic clock.
#include "window_host.h"

#include "local_time.h"

namespace volley {

TimeOfDay WindowHost::time_of_day() {
    return local_time_now();
}

}  // namespace volley
