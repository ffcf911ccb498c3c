// The real game's Host: the monotonic clock, the window opened and closed there and then, the
// tones handed to the player, the console for the fault report. Nothing here waits.
#pragma once

#include "clock.h"
#include "console.h"
#include "host.h"
#include "timing_log.h"
#include "tone_player.h"
#include "window.h"

namespace volley {

class WindowHost : public Host {
  public:
    WindowHost(const Clock& clock, Window& window, TonePlayer& tones, TimingLog* log)
        : clock_(clock), window_(window), tones_(tones), log_(log) {}

    TimeOfDay time_of_day() override;
    Time now() override { return clock_.now(); }
    bool open_graphics() override { return window_.open(); }
    void restore_display() override { window_.close(); }
    void tone_queued(const Tone& tone) override {
        if (log_) log_->tone(tone.start);
        tones_.add(tone);
    }
    void sound_stopped(Time at) override { tones_.cut(at); }
    void write_output(std::string_view text) override { write_to_stdout(text); }
    std::string_view program_name() override { return "volley"; }
    bool console_interactive() override { return console_is_interactive(); }

  private:
    const Clock& clock_;
    Window& window_;
    TonePlayer& tones_;
    TimingLog* log_;
};

}  // namespace volley
