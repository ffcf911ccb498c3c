// Buffers follow each other sample for sample. Their distance from the real clock is averaged
// over the first buffers after the device starts, then followed slowly; it is taken back by
// jumps in silence, or one sample a buffer while a tone sounds.
#include "sample_clock.h"

#include <cmath>

namespace volley {

namespace {
// A device's start-up is uneven: the first buffers are passed over, the next ones averaged.
constexpr int skipped_buffers = 8;
constexpr int settling_buffers = 32;  // a third of a second in all
// Then only a slow drift of the device's clock is taken up. The sound server's buffer fills and
// empties by a few milliseconds, which changes when the callbacks come but not when the samples
// are heard: following it would make the delay of the sound waver instead of holding it.
constexpr double smoothing = 0.002;  // about 500 buffers, five seconds
constexpr double jump_s = 0.003;     // in silence, close any distance above three milliseconds
constexpr double creep_s = 0.005;    // while sounding, creep only past five
constexpr double resync_s = 0.25;    // a stalled device: start again from the clock
}  // namespace

std::int64_t SampleClock::next_buffer(double now_s, int frames, bool silent) {
    const double ideal = (now_s - lag_) * rate_;
    double error = static_cast<double>(next_) - ideal;
    if (!started_ || std::fabs(error) > resync_s * rate_) {
        started_ = true;
        next_ = std::llround(ideal);
        error = 0;
        smoothed_ = 0;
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
        if (silent && std::fabs(smoothed_) > jump_s * rate_) {
            const auto step = std::llround(smoothed_);
            next_ -= step;
            smoothed_ -= static_cast<double>(step);
        } else if (std::fabs(smoothed_) > creep_s * rate_) {
            const int step = smoothed_ > 0 ? 1 : -1;
            next_ -= step;
            smoothed_ -= step;
        }
    }
    const std::int64_t first = next_;
    next_ += frames;
    return first;
}

}  // namespace volley
