// Seeding from the clock: bits 8..23 of the state take the folded bit pattern of the time.
#include "random.h"

#include <cstring>

namespace volley {

float seconds_since_midnight(TimeOfDay t) {
    const long hundredths = ((t.hours * 60L + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
    return static_cast<float>(hundredths) /
           100.0f;  // exact operand, one correctly rounded division
}

void RandomGenerator::seed(TimeOfDay t) {
    const float seconds = seconds_since_midnight(t);
    std::uint32_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    const std::uint32_t folded = (bits >> 16) ^ (bits & 0xFFFFu);
    state_ = (state_ & 0xFFu) | (folded << 8);
}

namespace {
bool digits(const char*& p, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}
}  // namespace

bool parse_time_of_day(const char* text, TimeOfDay& out) {
    TimeOfDay t;
    const char* p = text;
    if (!digits(p, 2, t.hours) || *p++ != ':') return false;
    if (!digits(p, 2, t.minutes) || *p++ != ':') return false;
    if (!digits(p, 2, t.seconds)) return false;
    if (*p == '.') {
        ++p;
        if (!digits(p, 2, t.hundredths)) return false;
    }
    if (*p != '\0') return false;
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 59) return false;
    out = t;
    return true;
}

}  // namespace volley
