// What a front end gives the platform: services that return at once. The clock, the display,
// the speaker's timeline and the console. The platform holds the rules; the host carries them
// out. Waiting is not here: the game yields to its driver, which waits as it likes.
#pragma once

#include <string_view>

#include "time_of_day.h"
#include "timebase.h"
#include "tone_timeline.h"

namespace volley {

class Host {
  public:
    virtual ~Host() = default;

    // The time of day, read once at start to seed the generator.
    virtual TimeOfDay time_of_day() = 0;
    // The timeline's clock: never goes backwards.
    virtual Time now() = 0;

    // Switches to the 640x350 picture; false (with the reason told on standard error) when no
    // display can show it.
    virtual bool open_graphics() = 0;
    // Puts the display back as it was found; called once at every end.
    virtual void restore_display() = 0;

    // The speaker: a tone placed on the timeline, and silence from a moment on.
    virtual void tone_queued(const Tone& tone) = 0;
    virtual void sound_stopped(Time at) = 0;

    // The console the fault report is written to.
    virtual void write_output(std::string_view text) = 0;
    virtual std::string_view program_name() = 0;
    // Keyboard input and screen output both the console, not redirected.
    virtual bool console_interactive() = 0;
};

}  // namespace volley
