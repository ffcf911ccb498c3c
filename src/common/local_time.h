// The seed clock: the local time of day, to the hundredth of a second, as the PC's clock gave it.
#pragma once

#include "random.h"

namespace volley {

TimeOfDay local_time_now();

}  // namespace volley
