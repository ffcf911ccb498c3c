// The speaker's queue of tones on a timeline of tone periods (1/32 clock tick).
// Tones start on the tone timer's ticks and follow one another without gaps; the clock is the
// caller's.
#pragma once

#include <array>
#include <cstdint>

#include "timebase.h"

namespace volley {

struct Tone {
    int hz = 0;                     // 0 is a silent pause
    std::int64_t start_period = 0;  // first period it sounds in
    std::int64_t periods = 0;       // how many periods it lasts
    std::int64_t end_period() const { return start_period + periods; }
};

// The number of tone periods that a duration in clock ticks sounds for; 0 means no tone at all.
std::int64_t tone_periods(float ticks);

class ToneTimeline {
  public:
    // The moment from which a new tone may be queued: when the tone sounding has at most one
    // period left and at most one tone waits to begin. `now` itself when that already holds.
    Time release_time(Time now) const;

    // Queues a tone behind the last one, or at the next tick when the speaker is idle.
    Tone queue(Time now, int hz, std::int64_t periods);

    // Silences the speaker at `now`: the tone sounding is cut, every queued tone dropped.
    void stop(Time now);

    // True while a tone sounds or waits at `now`.
    bool busy(Time now) const;

    // Period at which the last queued tone ends (0 when nothing was ever queued).
    std::int64_t end_period() const {
        return count_ ? tones_[(first_ + count_ - 1) % capacity].end_period() : 0;
    }

  private:
    void drop_finished(std::int64_t period);

    // After every wait at most one tone sounds and one waits, so three slots are in use at most.
    static constexpr int capacity = 4;
    std::array<Tone, capacity> tones_{};
    int first_ = 0;
    int count_ = 0;
};

}  // namespace volley
