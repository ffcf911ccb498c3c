// The opt-in timing log for measurements (VOLLEY_STATS=FILE): key arrivals and reads, frame
// ends and pictures shown, kept in memory and written out at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game.h"
#include "key_text.h"
#include "timebase.h"

namespace volley {

class TimingLog {
  public:
    // Times are CLOCK_MONOTONIC nanoseconds, as other programs read that clock too.
    static std::int64_t monotonic_ns();

    // Room made at once, so that the log never reallocates in the middle of a rally.
    TimingLog();

    // The loop's thread.
    void note(const char* what, std::int64_t value = 0);
    void key(const KeyText& key, bool kept);
    void present(std::int64_t frames_done);
    void frame_end(std::int64_t frame);
    void key_read(std::int64_t frame, const KeyText& key);
    void phase(const char* name);
    // A tone queued, by the timeline moment it starts at.
    void tone(Time start);
    // The audio device's thread: the first timeline sample of each buffer filled.
    void audio_buffer(std::int64_t first_sample, bool silent);

    // Once the audio device is closed; put in place whole, or false with one line.
    bool write(const std::string& path, std::string& error) const;

  private:
    struct Entry {
        std::int64_t ns;
        const char* kind;
        std::int64_t value;
        KeyText key;
    };
    static void add(std::vector<Entry>& log, Entry e);
    std::vector<Entry> loop_, audio_;  // one per thread: no lock on either
};

// Watches the game for the log: which frame read each key, and where the phases change.
class TimingObserver : public GameObserver {
  public:
    TimingObserver(TimingLog& log, const std::int64_t& frames_done)
        : log_(log), frames_done_(frames_done) {}
    void phase_entered(Phase phase) override { log_.phase(phase_name(phase)); }
    void frame_ended(const GameState& state, BallOutcome) override {
        if (!state.rally_key.empty()) log_.key_read(frames_done_ + 1, state.rally_key);
    }

  private:
    TimingLog& log_;
    const std::int64_t& frames_done_;
};

}  // namespace volley
