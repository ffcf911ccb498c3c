// The integral of a square wave is a triangle wave, so a sample's average is a difference of two.
#include "square_synth.h"

#include <cmath>

namespace volley {

namespace {
// Integral of the unit square wave (+1 in the first half cycle, -1 in the second) over [0, phase].
double triangle(double phase) {
    const double x = phase - std::floor(phase);
    return x < 0.5 ? x : 1.0 - x;
}
}  // namespace

void SquareSynth::add(const Tone& tone) {
    const double start = to_seconds(period_start(tone.start_period));
    const double end = to_seconds(period_start(tone.end_period()));
    // Back to back with the tone before: carry its phase on, so the join makes no click.
    const bool joined = !tones_.empty() && std::fabs(start - last_end_s_) < 1e-9;
    const double phase0 = joined ? last_end_phase_ : 0.0;
    tones_.push_back({start, end, static_cast<double>(tone.hz), phase0});
    last_end_s_ = end;
    last_end_phase_ = phase0 + tone.hz * (end - start);
}

void SquareSynth::cut(Time at) {
    const double t = to_seconds(at);
    while (!tones_.empty() && tones_.back().start_s >= t) tones_.pop_back();
    if (!tones_.empty() && tones_.back().end_s > t) tones_.back().end_s = t;
    last_end_s_ = tones_.empty() ? 0.0 : tones_.back().end_s;
    last_end_phase_ = 0;
}

double SquareSynth::integral(const Span& s, double a, double b) const {
    if (s.hz <= 0) return 0.0;  // a silent pause
    const double pa = s.phase0 + s.hz * (a - s.start_s);
    const double pb = s.phase0 + s.hz * (b - s.start_s);
    return (triangle(pb) - triangle(pa)) / s.hz;
}

void SquareSynth::render(std::int64_t first, int count, float* out) {
    const double dt = 1.0 / rate_;
    for (int i = 0; i < count; ++i) {
        const double a = static_cast<double>(first + i) * dt;
        const double b = a + dt;
        while (!tones_.empty() && tones_.front().end_s <= a) tones_.pop_front();
        double sum = 0.0;
        for (const Span& s : tones_) {
            if (s.start_s >= b) break;
            const double lo = s.start_s > a ? s.start_s : a;
            const double hi = s.end_s < b ? s.end_s : b;
            if (hi > lo) sum += integral(s, lo, hi);
        }
        out[i] = static_cast<float>(amplitude_ * sum / dt);
    }
}

}  // namespace volley
