// The speaker's queue of tones, timed in tone periods (1/32 clock tick) on the shared clock.
// A tone asked for while the speaker is idle begins at once; the rest follow it without gaps.
#pragma once

#include <array>
#include <cstdint>

#include "timebase.h"

namespace volley {

struct Tone {
    int hz = 0;                // 0 is a silent pause
    Time start = 0;            // the moment it begins to sound
    std::int64_t periods = 0;  // how many tone periods it lasts
    Time end() const { return start + periods * time_per_period; }
};

// The number of tone periods that a duration in clock ticks sounds for; 0 means no tone at all.
std::int64_t tone_periods(float ticks);

class ToneTimeline {
  public:
    // The moment from which a new tone may be queued: when the tone sounding has at most one
    // period left and at most one tone waits to begin. `now` itself when that already holds.
    Time release_time(Time now) const;

    // Queues a tone straight behind the last one, or from `now` when the speaker is idle.
    Tone queue(Time now, int hz, std::int64_t periods);

    // Silences the speaker: the tone sounding is cut, every queued tone dropped.
    void stop();

    // True while a tone sounds or waits at `now`.
    bool busy(Time now) const;

  private:
    void drop_finished(Time now);
    const Tone& at(int i) const { return tones_[(first_ + i) % capacity]; }

    // After every wait at most one tone sounds and one waits, so three slots are in use at most.
    static constexpr int capacity = 4;
    std::array<Tone, capacity> tones_{};
    int first_ = 0;
    int count_ = 0;
};

}  // namespace volley
