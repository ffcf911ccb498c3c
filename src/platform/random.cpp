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

}  // namespace volley
