// The headless host: a virtual clock, key bytes from a file, tones kept for the WAV and trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace volley {

class SimHost : public Host {
  public:
    // `keys` is read in the redirected mode; nullptr means no input at all.
    SimHost(TimeOfDay start, std::FILE* keys) : start_(start), keys_(keys) {}

    TimeOfDay time_of_day() override { return start_; }
    Time now() override { return now_; }
    bool wait_until(Time t) override {
        if (t > now_) now_ = t;
        return !stopped();
    }
    bool end_frame() override {
        now_ += time_per_ms;  // a rally frame lasts 1 ms
        return !stopped();
    }
    bool open_graphics() override { return true; }
    void restore_display() override {}
    bool input_redirected() override { return true; }
    bool input_ended() override { return input_closed_ || (max_reads_ && reads_ >= *max_reads_); }
    int next_input_byte() override;
    bool wait_for_key(const KeyQueue&) override { return !stopped(); }
    void key_read(const KeyText&) override { ++reads_; }

    void tone_queued(const Tone& tone) override {
        if (on_tone_queued) on_tone_queued(tone);
    }
    void sound_stopped(Time at) override {
        if (on_sound_stopped) on_sound_stopped(at);
    }
    void tone_requested(int hz, float ticks) override {
        if (on_tone_requested) on_tone_requested(hz, ticks);
    }

    void write_output(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    std::string_view program_name() override { return "volley-sim"; }
    bool console_interactive() override { return false; }
    void press_any_key() override {}

    std::function<void(const Tone&)> on_tone_queued;
    std::function<void(Time)> on_sound_stopped;
    std::function<void(int, float)> on_tone_requested;
    // Asked at every wait of the game: true stops it there, as the window's close does.
    std::function<bool()> stop_requested;

    // A stand-in for the input's end, for the safety stops.
    void close_input() { input_closed_ = true; }
    void limit_reads(std::int64_t n) { max_reads_ = n; }
    std::int64_t reads() const { return reads_; }
    bool reads_limited() const { return max_reads_ && reads_ >= *max_reads_; }
    // The error that ended the input (errno), 0 when it ended as input ends.
    int input_error() const { return input_error_; }

  private:
    bool stopped() const { return stop_requested && stop_requested(); }

    TimeOfDay start_;
    std::FILE* keys_;
    Time now_ = 0;
    bool input_closed_ = false;
    std::optional<std::int64_t> max_reads_;
    std::int64_t reads_ = 0;
    int input_error_ = 0;
};

}  // namespace volley
