// Feeds arbitrary text to the --time parser: what it accepts must be exactly HH:MM:SS or
// HH:MM:SS.hh within range, written back the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "time_of_day.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    volley::TimeOfDay t{-1, -1, -1, -1};
    const volley::TimeOfDay untouched = t;
    if (!volley::parse_time_of_day(text.c_str(), t)) {
        if (std::memcmp(&t, &untouched, sizeof t) != 0) {
            std::fprintf(stderr, "fuzz_time: a refused time changed its result\n");
            std::abort();
        }
        return 0;
    }
    if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
        t.seconds > 59 || t.hundredths < 0 || t.hundredths > 99) {
        std::fprintf(stderr, "fuzz_time: accepted an out-of-range time\n");
        std::abort();
    }
    // The parser reads a C string: it sees the text up to its first NUL, and so does this copy.
    // cppcheck-suppress stlcstrConstructor
    const std::string seen(text.c_str());  // NOLINT(readability-redundant-string-cstr)
    char full[16], short_form[16];
    std::snprintf(full, sizeof full, "%02d:%02d:%02d.%02d", t.hours, t.minutes, t.seconds,
                  t.hundredths);
    std::snprintf(short_form, sizeof short_form, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    if (seen != full && (t.hundredths != 0 || seen != short_form)) {
        std::fprintf(stderr, "fuzz_time: accepted '%s' as %s\n", seen.c_str(), full);
        std::abort();
    }
    return 0;
}
