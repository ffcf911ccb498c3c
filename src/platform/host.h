// What a front end gives the platform: a clock, the display, the keyboard's source, the speaker
// and the console. The platform holds the rules; the host only carries them out.
#pragma once

#include <string_view>

#include "key_queue.h"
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
    // Holds the game until `t`; false when the player ended the program meanwhile.
    virtual bool wait_until(Time t) = 0;
    // The close of a rally frame: its length is the host's pacing. False: the player ended it.
    virtual bool end_frame() = 0;

    // Switches to the 640x350 picture; false (with the reason told on standard error) when no
    // display can show it.
    virtual bool open_graphics() = 0;
    // Puts the display back as it was found; called once at every end.
    virtual void restore_display() = 0;

    // Redirected keyboard input: one byte per key read, blocking; -1 when it is exhausted
    // (or the player ended the program while it waited).
    virtual bool input_redirected() = 0;
    virtual int next_input_byte() = 0;
    // Blocks until `keys` holds a key; false when the player ended the program meanwhile.
    virtual bool wait_for_key(const KeyQueue& keys) = 0;
    // Replayed input: read_key gives exactly the host's texts, the empty one included, and never
    // waits in the game; false from next_replayed_key ends the program as the end of input does.
    virtual bool input_replayed() { return false; }
    virtual bool next_replayed_key(KeyText& /*key*/) { return false; }
    // True once the input has no more to give, whatever its kind: the next read_key ends the
    // program as the end of redirected input does (a run's bound, a recording that is full).
    virtual bool input_ended() { return false; }
    // Every text that read_key gave the game, in order (for recordings).
    virtual void key_read(const KeyText& /*key*/) {}

    // The speaker: a tone placed on the timeline, and silence from a moment on.
    virtual void tone_queued(const Tone& tone) = 0;
    virtual void sound_stopped(Time at) = 0;
    // Every request, as asked (for traces); before it is checked or waited on.
    virtual void tone_requested(int /*hz*/, float /*ticks*/) {}
    // Asked where a valid request would wait: true ends the program there, as a stop during that
    // wait does, so that a replay ends exactly where its recording was stopped.
    virtual bool stop_before_tone() { return false; }

    // The console the fault report is written to.
    virtual void write_output(std::string_view text) = 0;
    virtual std::string_view program_name() = 0;
    // Keyboard input and screen output both the console, not redirected.
    virtual bool console_interactive() = 0;
    // The report's wait: a short pause, pending keys discarded, one key read and consumed.
    virtual void press_any_key() = 0;
};

}  // namespace volley
