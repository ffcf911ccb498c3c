// The time of day as the PC's clock gives it, to the hundredth: what seeds the computer's dice,
// and how a command line or a replay states it.
#pragma once

namespace volley {

struct TimeOfDay {
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// Parses "HH:MM:SS.hh" (hundredths optional); false on anything malformed or out of range.
bool parse_time_of_day(const char* text, TimeOfDay& out);

}  // namespace volley
