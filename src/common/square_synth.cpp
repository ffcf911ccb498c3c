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
    const Time end = tone.end();
    const double start_s = to_seconds(tone.start), end_s = to_seconds(end);
    // Back to back with the tone before: carry its phase on, so the join makes no click.
    const bool joined = !tones_.empty() && tone.start == last_end_;
    const double phase0 = joined ? last_end_phase_ : 0.0;
    tones_.push_back({tone.start, end, start_s, end_s, static_cast<double>(tone.hz), phase0});
    last_end_ = end;
    last_end_phase_ = phase0 + tone.hz * (end_s - start_s);
}

void SquareSynth::cut(Time at) {
    while (!tones_.empty() && tones_.back().start >= at) tones_.pop_back();
    if (!tones_.empty() && tones_.back().end > at) {
        tones_.back().end = at;
        tones_.back().end_s = to_seconds(at);
    }
    last_end_ = tones_.empty() ? 0 : tones_.back().end;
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
