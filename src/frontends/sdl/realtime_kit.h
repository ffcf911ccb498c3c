// RealtimeKit: the system bus's service that lends an ordinary user's thread a real-time priority,
// within its limits, as sound servers get theirs. It serves only a process that has capped the
// CPU its real-time threads may take without a rest (RLIMIT_RTTIME).
#pragma once

#include <cstdint>
#include <string>

namespace volley {

// Asks RealtimeKit to make the calling thread real-time (round robin) at `priority`, capping the
// process's real-time CPU first as it demands. False, with `why` in a few words, when refused.
bool ask_realtime_kit(int priority, std::string& why);

// The same for another thread of this process (its kernel id).
bool ask_realtime_kit_for(std::int64_t thread, int priority, std::string& why);

// Asks it for a nice level for the calling thread instead (no lower than it allows).
bool ask_realtime_kit_nice(int nice, std::string& why);

}  // namespace volley
