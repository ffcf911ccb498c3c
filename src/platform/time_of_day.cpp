// Reading a time of day from text: exactly two digits a field, nothing before or after.
#include "time_of_day.h"

namespace volley {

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
