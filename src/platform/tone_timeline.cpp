// The length rule and the waiting rule of the speaker.
#include "tone_timeline.h"

#include <cmath>

namespace volley {

std::int64_t tone_periods(float ticks) {
    // The exact product (22 times a single fits a double): only the rounding to units rounds,
    // so a duration just above 1/44 tick still gives a unit.
    double units = std::nearbyint(22.0 * static_cast<double>(ticks));
    if (units > 65535.0) units = 65535.0;
    const auto u = static_cast<std::int64_t>(units);
    const std::int64_t periods = u + u / 2;
    return periods > 65535 ? 65535 : periods;
}

void ToneTimeline::drop_finished(std::int64_t period) {
    while (count_ && tones_[first_].end_period() <= period) {
        first_ = (first_ + 1) % capacity;
        --count_;
    }
}

Time ToneTimeline::release_time(Time now) const {
    std::int64_t p = period_at(now);
    // Walk forward to the first period in which neither condition of the wait holds.
    for (;;) {
        const Tone* sounding = nullptr;
        int waiting = 0;
        const Tone* first_waiting = nullptr;
        for (int i = 0; i < count_; ++i) {
            const Tone& t = tones_[(first_ + i) % capacity];
            if (t.end_period() <= p) continue;
            if (t.start_period <= p) {
                sounding = &t;
            } else {
                if (!first_waiting) first_waiting = &t;
                ++waiting;
            }
        }
        std::int64_t next = p;
        if (sounding && sounding->end_period() - p >= 2) next = sounding->end_period() - 1;
        if (waiting >= 2 && first_waiting->start_period > next) next = first_waiting->start_period;
        if (next == p) break;
        p = next;
    }
    const Time release = period_start(p);
    return release > now ? release : now;
}

Tone ToneTimeline::queue(Time now, int hz, std::int64_t periods) {
    const std::int64_t p = period_at(now);
    drop_finished(p);
    std::int64_t start = p + 1;
    if (count_) {
        const std::int64_t last_end = tones_[(first_ + count_ - 1) % capacity].end_period();
        if (last_end > start) start = last_end;
    }
    const Tone tone{hz, start, periods};
    if (count_ == capacity) {  // cannot happen after a wait; keep the newest if it ever did
        first_ = (first_ + 1) % capacity;
        --count_;
    }
    tones_[(first_ + count_) % capacity] = tone;
    ++count_;
    return tone;
}

void ToneTimeline::stop(Time) {
    first_ = 0;
    count_ = 0;
}

bool ToneTimeline::busy(Time now) const {
    const std::int64_t p = period_at(now);
    for (int i = 0; i < count_; ++i) {
        if (tones_[(first_ + i) % capacity].end_period() > p) return true;
    }
    return false;
}

}  // namespace volley
