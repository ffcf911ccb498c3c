// The opt-in timing log for measurements (VOLLEY_STATS=FILE): key arrivals and reads, frame
// ends and pictures shown, kept in memory per thread and written out at the end.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "game.h"
#include "key_text.h"
#include "timebase.h"

namespace volley {

class Stats {
  public:
    // Times are CLOCK_MONOTONIC nanoseconds, as other programs read that clock too.
    static std::int64_t monotonic_ns();

    // Room made at once, so that the log never reallocates in the middle of a rally.
    Stats();

    // Main thread.
    void note(const char* what, std::int64_t value = 0);
    void key(const KeyText& key, bool kept);
    void present(std::int64_t frames_done);
    // Game thread.
    void frame_end(std::int64_t frame);
    void key_read(std::int64_t frame, const KeyText& key);
    void phase(const char* name);
    // Audio thread: the first timeline sample of each buffer filled.
    void audio_buffer(std::int64_t first_sample, bool silent);
    // Game thread: a tone queued, by the timeline moment it starts at.
    void tone(Time start);

    // After both threads have finished.
    bool write(const std::string& path) const;

  private:
    struct Entry {
        std::int64_t ns;
        const char* kind;
        std::int64_t value;
        KeyText key;
    };
    void add(std::vector<Entry>& log, Entry e);
    std::vector<Entry> main_, game_, audio_;
    mutable std::mutex notes_mutex_;  // notes may come from either thread
};

// Watches the game for the log: which frame read each key, and where the phases change.
class StatsObserver : public GameObserver {
  public:
    StatsObserver(Stats& stats, const std::atomic<std::int64_t>& frames_done)
        : stats_(stats), frames_done_(frames_done) {}
    void phase_entered(Phase phase) override { stats_.phase(phase_name(phase)); }
    void frame_ended(const GameState& state, BallOutcome) override {
        if (!state.rally_key.empty()) stats_.key_read(frames_done_.load() + 1, state.rally_key);
    }

  private:
    Stats& stats_;
    const std::atomic<std::int64_t>& frames_done_;
};

}  // namespace volley
