// Plays a replay into a game: its time of day, its texts one per read_key, its stop where the
// recording stopped; paced (for the window), each text held back to its recorded moment.
#pragma once

#include <cstdint>

#include "host_relay.h"
#include "replay_file.h"

namespace volley {

class ReplayHost : public HostRelay {
  public:
    // `replay` outlives the host: its runs are decoded as they are played.
    ReplayHost(Host& inner, const Replay& replay, bool paced)
        : HostRelay(inner),
          replay_(replay),
          cursor_(replay),
          has_run_(cursor_.next(run_)),
          paced_(paced) {}

    TimeOfDay time_of_day() override;
    bool input_replayed() override { return true; }
    bool input_ended() override { return closed_ || inner().input_ended(); }
    bool next_replayed_key(KeyText& key) override;
    void tone_requested(int hz, float ticks) override;
    bool stop_before_tone() override;
    bool end_frame() override;
    bool open_graphics() override;

    // From now on the replay has no more texts, as if it ended here.
    void close_input() { closed_ = true; }
    // Every recorded text has been given.
    bool exhausted() const { return !has_run_; }

  private:
    bool stop_here(ReplayEnd how, std::uint64_t count) const {
        return exhausted() && replay_.end == how && replay_.end_index == count;
    }

    const Replay& replay_;
    ReplayCursor cursor_;
    ReplayRun run_;  // the run the next text comes from, while has_run_
    bool has_run_ = false;
    bool paced_;
    bool closed_ = false;
    Time start_ = 0;
    std::uint64_t in_run_ = 0;              // texts of it already given
    std::uint64_t tones_ = 0, frames_ = 0;  // since the last text given
};

}  // namespace volley
