// The headless host: a virtual clock that only its driver moves, tones kept for the WAV, and
// key bytes from a file as redirected input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "game.h"
#include "host.h"
#include "key_source.h"

namespace volley {

class SimHost : public Host {
  public:
    explicit SimHost(TimeOfDay start) : start_(start) {}

    TimeOfDay time_of_day() override { return start_; }
    Time now() override { return now_; }
    bool open_graphics() override { return true; }
    void restore_display() override {}
    void tone_queued(const Tone& tone) override {
        if (on_tone_queued) on_tone_queued(tone);
    }
    void sound_stopped(Time at) override {
        if (on_sound_stopped) on_sound_stopped(at);
    }
    void write_output(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    std::string_view program_name() override { return "volley-sim"; }
    bool console_interactive() override { return false; }

    // The driver's clock: it only moves forward.
    void advance_to(Time t) {
        if (t <= now_) return;
        if (on_advance) on_advance(now_, t);
        now_ = t;
    }

    std::function<void(const Tone&)> on_tone_queued;
    std::function<void(Time)> on_sound_stopped;
    // Told before the clock moves from `from` on to `to`: nothing changes in between.
    std::function<void(Time from, Time to)> on_advance;

  private:
    TimeOfDay start_;
    Time now_ = 0;
};

// Key bytes in the redirected mode: each read takes the next byte; the end of input ends the game.
class ByteKeys : public KeySource {
  public:
    // `keys` nullptr: no input at all. `stopped` is asked at every read: true ends the input.
    ByteKeys(std::FILE* keys, std::function<bool()> stopped)
        : keys_(keys), stopped_(std::move(stopped)) {}
    KeySupply next(Time now) override;
    // The error that ended the input (errno), 0 when it ended as input ends.
    int input_error() const { return input_error_; }

  private:
    std::FILE* keys_;
    std::function<bool()> stopped_;
    int input_error_ = 0;
};

// Runs a game to its end on the host's virtual clock: a rally frame lasts 1 ms, a wait for a tone
// or a moment is over at once. `stopped` is asked at every wait: true ends the game there, as the
// window's close does. Gives the exit status.
int run_on_virtual_clock(GameRunner& runner, SimHost& host, const std::function<bool()>& stopped);

}  // namespace volley
