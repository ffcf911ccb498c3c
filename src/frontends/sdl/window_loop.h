// The window's one loop: it steps the game and, between steps, waits for what the game waits
// for (the next frame, a moment, a key, standard input) with the window's events, its pictures,
// the sound device and the stop signals served meanwhile.
#pragma once

#include <chrono>
#include <cstdint>

#include "clock.h"
#include "game.h"
#include "host.h"
#include "paced_runner.h"
#include "stdin_keys.h"
#include "stop_signal.h"
#include "timing_log.h"
#include "tone_player.h"
#include "window.h"

namespace volley {

class WindowLoop {
  public:
    struct Wiring {
        const Clock& clock;
        Host& host;  // the game's clock, as the runner reads it
        Window& window;
        TonePlayer& tones;
        StopSignal& stop;
        Platform& platform;
        StdinKeys* stdin_keys;  // nullptr unless the keys come from standard input
        TimingLog* log;
    };
    explicit WindowLoop(const Wiring& wiring) : p_(wiring) {}

    // Runs the game to its end; gives its exit status.
    int run(GameRunner& runner);
    // Rally frames closed so far, for telling which frame a picture shows.
    const std::int64_t& frames_done() const { return frames_done_; }

  private:
    using Point = Clock::Point;
    // One wait of the loop: until `until`, standard input readable when `input` (true then), a
    // signal or an event.
    bool wait_once(Point until, bool input);
    void wait_until(Point until);
    bool wait_for_input(Point until);
    // A step went on without a wait; after about a millisecond of those, gives way once.
    void went_on();
    // The fault report's key, from the console; a key given to the game's keyboard for it.
    void take_report_key();

    Wiring p_;
    std::int64_t frames_done_ = 0;
    unsigned unwaited_ = 0;  // steps since the last look at the clock that did not wait
    Point last_wait_;
    Point last_events_;
    Point last_pads_;
    bool in_frame_ = false;  // the wait is a rally frame's
};

}  // namespace volley
