// Buffers follow each other sample for sample; their distance from the real clock is smoothed
// and taken back by jumps in silence, or one sample a buffer while a tone sounds.
#include "sample_clock.h"

#include <cmath>

namespace volley {

namespace {
constexpr double smoothing = 0.05;  // about 20 buffers, a tenth of a second
constexpr double jump_s = 0.0005;   // in silence, close any distance above half a millisecond
constexpr double creep_s = 0.002;   // while sounding, creep only past two milliseconds
constexpr double resync_s = 0.25;   // a stalled device: start again from the clock
}  // namespace

std::int64_t SampleClock::next_buffer(double now_s, int frames, bool silent) {
    const double ideal = (now_s - lag_) * rate_;
    if (!started_) {
        started_ = true;
        next_ = std::llround(ideal);
        smoothed_ = 0;
    }
    const double error = static_cast<double>(next_) - ideal;
    if (std::fabs(error) > resync_s * rate_) {
        next_ = std::llround(ideal);
        smoothed_ = 0;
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
