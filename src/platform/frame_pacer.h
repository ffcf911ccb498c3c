// When a rally frame ends on a real clock: the rule that every front end with one follows.
// Deadlines are absolute, so that frames do not drift over any run; a short hiccup is caught up,
// a long one (a stalled machine, a page in the background) starts the frames afresh.
#pragma once

#include <limits>

#include "timebase.h"

namespace volley {

// A rally frame lasts a millisecond, as on the virtual clock.
inline constexpr Time frame_length = time_per_ms;

// Behind the deadlines by more than this, a frame starts afresh instead of racing through the
// missed ones. The page runs its frames in bursts, one burst an animation frame, so the limit
// stands above a slow display's refresh (33 ms at 30 Hz); below it, a catch-up stays shorter
// than a twentieth of a second of play.
inline constexpr Time frame_resync_limit = 50 * time_per_ms;

// The deadline before the first frame of a run.
inline constexpr Time no_frame_deadline = std::numeric_limits<Time>::min();

// The deadline of the frame that ends at `now`, given the last frame's deadline.
constexpr Time next_frame_deadline(Time now, Time last_deadline, Time frame = frame_length,
                                   Time resync_limit = frame_resync_limit) {
    if (last_deadline == no_frame_deadline) return now + frame;
    const Time next = last_deadline + frame;
    return now - next > resync_limit ? now + frame : next;
}

// The game stood still until `woke` (a tone's wait, a key): frames go on from there, as they do
// on the virtual clock, rather than catch up the time it stood.
constexpr Time frame_deadline_after_wait(Time last_deadline, Time woke) {
    return woke > last_deadline ? woke : last_deadline;
}

}  // namespace volley
