// Buffers follow each other sample for sample. Their distance from the real clock is averaged
// over the first buffers after the device starts, then followed by a slow loop that learns the
// device's drift: it takes samples back a fraction at a time, at most one a buffer, so the delay
// of the sound holds steady instead of stepping when a threshold is passed. While something
// sounds, a sample to take waits for silence, up to a bound: taken inside a tone it would make
// the tone a sample longer or shorter, and the point's sweep of 3.6 s would have dozens. The
// loop counts a waiting sample as taken, so that it does not ask for it again.
#include "sample_clock.h"

#include <algorithm>
#include <cmath>

namespace volley {

namespace {
// A device's start-up is uneven: the first buffers are passed over, the next ones averaged.
constexpr int skipped_buffers = 8;
constexpr int settling_buffers = 32;  // a third of a second in all
// Then only a slow drift of the device's clock is taken up. The sound server's buffer fills and
// empties by a few milliseconds, which changes when the callbacks come but not when the samples
// are heard: following it would make the delay of the sound waver instead of holding it.
constexpr double smoothing = 0.002;     // about 500 buffers, five seconds
constexpr double proportional = 0.001;  // of the smoothed distance, taken back each buffer
constexpr double integral = 1e-6;       // how fast the loop learns a steady drift
constexpr double resync_s = 0.25;       // a stalled device: start again from the clock
// What may wait for silence: the sweep on a device a quarter of a millisecond a second off, and
// no more than the millisecond that the delay is held to.
constexpr double wait_for_silence_s = 0.001;
}  // namespace

std::int64_t SampleClock::next_buffer(double now_s, int frames, bool silent) {
    const double ideal = (now_s - lag_) * rate_;
    double error = static_cast<double>(next_ - waiting_) - ideal;
    if (!started_ || std::fabs(error) > resync_s * rate_) {
        started_ = true;
        next_ = std::llround(ideal);
        error = 0;
        smoothed_ = 0;
        drift_ = 0;
        owed_ = 0;
        waiting_ = 0;
        settled_ = 0;
    }
    if (settled_ < settling_buffers) {
        if (settled_ >= skipped_buffers) smoothed_ += error;
        if (++settled_ == settling_buffers) {
            // Their mean, taken back at once where it cannot be heard.
            smoothed_ /= settling_buffers - skipped_buffers;
            if (silent) {
                next_ -= std::llround(smoothed_);
                smoothed_ = 0;
            }
        }
    } else {
        smoothed_ += (error - smoothed_) * smoothing;
        drift_ += smoothed_ * integral;
        owed_ = std::clamp(owed_ + smoothed_ * proportional + drift_, -1.5, 1.5);
        // One sample at most: a square wave a sample out of step is not heard.
        const int step = owed_ >= 1 ? 1 : owed_ <= -1 ? -1 : 0;
        owed_ -= step;
        smoothed_ -= step;
        const auto bound = static_cast<std::int64_t>(wait_for_silence_s * rate_);
        if (silent && step == 0 && waiting_ != 0) {
            const int back = waiting_ > 0 ? 1 : -1;  // what waited, a sample a buffer
            next_ -= back;
            waiting_ -= back;
        } else if (silent || std::llabs(waiting_ + step) > bound) {
            next_ -= step;
        } else {
            waiting_ += step;
        }
    }
    const std::int64_t first = next_;
    next_ += frames;
    return first;
}

}  // namespace volley
