// Plays a replay into a game: its time of day, its texts one per read_key, its stop where the
// recording stopped; paced (for the window), each text held back to its recorded moment.
#pragma once

#include <cstdint>

#include "key_source.h"
#include "replay_file.h"

namespace volley {

class ReplayKeys : public KeySource {
  public:
    // `replay` outlives the source: its runs are decoded as they are played.
    ReplayKeys(const Replay& replay, bool paced)
        : replay_(replay), cursor_(replay), has_run_(cursor_.next(run_)), paced_(paced) {}

    std::optional<TimeOfDay> begin(Time now) override {
        start_ = now;
        return replay_.time;
    }
    KeySupply next(Time now) override;
    bool stops_at(StopPoint where, std::uint64_t count) override;

    // Every recorded text has been given.
    bool exhausted() const { return !has_run_; }

  private:
    const Replay& replay_;
    ReplayCursor cursor_;
    ReplayRun run_;  // the run the next text comes from, while has_run_
    bool has_run_ = false;
    bool paced_;
    bool asked_ = false;  // the next text's moment has been handed out once
    Time start_ = 0;
    std::uint64_t in_run_ = 0;  // texts of it already given
};

}  // namespace volley
