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

void ToneTimeline::drop_finished(Time now) {
    while (count_ && tones_[first_].end() <= now) {
        first_ = (first_ + 1) % capacity;
        --count_;
    }
}

Time ToneTimeline::release_time(Time now) const {
    // The tone timer's periods run from the start of the busy stretch, and the tones lie back to
    // back on them: a tone's last period begins one period before its end. Walk forward until
    // neither condition of the wait holds.
    Time t = now;
    for (;;) {
        Time next = t;
        int waiting = 0;
        const Tone* first_waiting = nullptr;
        for (int i = 0; i < count_; ++i) {
            const Tone& tone = at(i);
            if (tone.end() <= t) continue;
            if (tone.start <= t) {
                const Time last_period = tone.end() - time_per_period;
                if (last_period > next) next = last_period;
            } else {
                if (!first_waiting) first_waiting = &tone;
                ++waiting;
            }
        }
        if (waiting >= 2 && first_waiting->start > next) next = first_waiting->start;
        if (next == t) return t;
        t = next;
    }
}

Tone ToneTimeline::queue(Time now, int hz, std::int64_t periods) {
    drop_finished(now);
    const Tone tone{hz, count_ ? at(count_ - 1).end() : now, periods};
    if (count_ == capacity) {  // cannot happen after a wait; keep the newest if it ever did
        first_ = (first_ + 1) % capacity;
        --count_;
    }
    tones_[(first_ + count_) % capacity] = tone;
    ++count_;
    return tone;
}

void ToneTimeline::stop() {
    first_ = 0;
    count_ = 0;
}

bool ToneTimeline::busy(Time now) const {
    for (int i = 0; i < count_; ++i) {
        if (at(i).end() > now) return true;
    }
    return false;
}

}  // namespace volley
