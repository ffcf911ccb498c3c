// The moments of the texts inside a run of empty ones are spread evenly over the run, so that
// a rally plays back at the pace at which it was played.
#include "replay_host.h"

namespace volley {

TimeOfDay ReplayHost::time_of_day() {
    start_ = inner().now();
    return replay_.time;
}

bool ReplayHost::next_replayed_key(KeyText& key) {
    if (closed_ || exhausted()) return false;
    if (paced_) {
        std::int64_t us = run_.first_us;
        if (run_.count > 1) {
            const double share = static_cast<double>(in_run_) / static_cast<double>(run_.count - 1);
            us += static_cast<std::int64_t>(static_cast<double>(run_.last_us - run_.first_us) *
                                            share);
        }
        const Time due = start_ + us_to_time(us);
        // Asked even when the text is already due, so that a stop is seen on every text.
        if (!inner().wait_until(due)) return false;  // the player stopped it
    }
    key = run_.key;
    if (++in_run_ >= run_.count) {
        has_run_ = cursor_.next(run_);
        in_run_ = 0;
    }
    tones_ = frames_ = 0;
    return true;
}

void ReplayHost::tone_requested(int hz, float ticks) {
    ++tones_;
    inner().tone_requested(hz, ticks);
}

bool ReplayHost::stop_before_tone() {
    return stop_here(ReplayEnd::at_tone, tones_) || inner().stop_before_tone();
}

bool ReplayHost::end_frame() {
    ++frames_;
    if (stop_here(ReplayEnd::at_frame_end, frames_)) return false;
    return inner().end_frame();
}

bool ReplayHost::open_graphics() {
    if (replay_.end == ReplayEnd::no_display) return false;
    return inner().open_graphics();
}

}  // namespace volley
