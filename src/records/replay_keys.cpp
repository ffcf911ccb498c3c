// The moments of the texts inside a run of empty ones are spread evenly over the run, so that
// a rally plays back at the pace at which it was played.
#include "replay_keys.h"

namespace volley {

KeySupply ReplayKeys::next(Time now) {
    if (exhausted()) return KeySupply::end();
    if (paced_) {
        std::int64_t us = run_.first_us;
        if (run_.count > 1) {
            const double share = static_cast<double>(in_run_) / static_cast<double>(run_.count - 1);
            us += static_cast<std::int64_t>(static_cast<double>(run_.last_us - run_.first_us) *
                                            share);
        }
        const Time due = start_ + us_to_time(us);
        // Handed out even when the text is already due, so that a stop is seen on every text.
        if (!asked_ || now < due) {
            asked_ = true;
            return KeySupply::at(due);
        }
        asked_ = false;
    }
    const KeyText key = run_.key;
    if (++in_run_ >= run_.count) {
        has_run_ = cursor_.next(run_);
        in_run_ = 0;
    }
    return KeySupply::text(key);
}

bool ReplayKeys::stops_at(StopPoint where, std::uint64_t count) {
    if (where == StopPoint::display) return replay_.end == ReplayEnd::no_display;
    if (!exhausted()) return false;
    const ReplayEnd how = where == StopPoint::tone ? ReplayEnd::at_tone : ReplayEnd::at_frame_end;
    return replay_.end == how && replay_.end_index == count;
}

}  // namespace volley
