// Where read_key's texts come from when it is not the keyboard: redirected input, or a replay.
// The front end picks one source for a run, so what beats what is decided in one place.
#pragma once

#include <cstdint>
#include <optional>

#include "key_text.h"
#include "time_of_day.h"
#include "timebase.h"

namespace volley {

// The points other than a read where a run can end: a tone request, the close of a rally frame,
// and the opening of the picture.
enum class StopPoint : std::uint8_t { tone, frame_end, display };

// What a source has for the read that asked.
struct KeySupply {
    enum class Kind : std::uint8_t {
        key,             // `key` is the text read
        ended,           // nothing more: the program ends as at the end of redirected input
        wait_until,      // ask again once the clock reaches `until`
        wait_for_input,  // ask again once the front end's input may have more
    };
    Kind kind = Kind::ended;
    KeyText key{};
    Time until = 0;

    static KeySupply text(KeyText k) { return {Kind::key, k, 0}; }
    static KeySupply end() { return {Kind::ended, {}, 0}; }
    static KeySupply at(Time t) { return {Kind::wait_until, {}, t}; }
    static KeySupply input() { return {Kind::wait_for_input, {}, 0}; }
};

class KeySource {
  public:
    virtual ~KeySource() = default;

    // The game seeds its dice at `now`; a source that brings its own time of day gives it.
    virtual std::optional<TimeOfDay> begin(Time /*now*/) { return std::nullopt; }
    // The next text; asked again, while it says to wait, until it gives one or ends.
    virtual KeySupply next(Time now) = 0;
    // True where the run is to end as its recording ended: at the `count`-th tone request or
    // frame close since the last text, or at the picture's opening (count 0).
    virtual bool stops_at(StopPoint /*where*/, std::uint64_t /*count*/) { return false; }
};

}  // namespace volley
