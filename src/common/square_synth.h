// Square waves from the tone timeline, each sample the wave's average over its own interval:
// exact lengths, no gaps between tones, phase carried across them, no clicks and little aliasing.
#pragma once

#include <cstdint>
#include <deque>

#include "timebase.h"
#include "tone_timeline.h"

namespace volley {

// The speaker's loudness in every front end and file: a square wave at a quarter of full scale.
// The page's build reads this line for its speaker, so keep it one line.
inline constexpr float speaker_loudness = 0.25f;

class SquareSynth {
  public:
    SquareSynth(int sample_rate_hz, float amplitude)
        : rate_(sample_rate_hz), amplitude_(amplitude) {}

    // Tones arrive in the order they were queued.
    void add(const Tone& tone);
    // Silence from `at` on: the tone sounding is cut and later ones dropped.
    void cut(Time at);

    // Samples [first, first + count) of the timeline, sample n covering [n, n+1) / rate seconds.
    // Rendering moves forward only; tones wholly before `first` are forgotten.
    void render(std::int64_t first, int count, float* out);

    bool idle() const { return tones_.empty(); }
    int sample_rate() const { return rate_; }
    // The end of the last tone queued, in seconds of the timeline (0 when none).
    double last_end_seconds() const { return to_seconds(last_end_); }

  private:
    struct Span {
        Time start, end;  // exact, for joins and cuts
        double start_s, end_s;
        double hz;
        double phase0;  // wave phase in cycles at start_s
    };
    double integral(const Span& s, double a, double b) const;

    int rate_;
    float amplitude_;
    std::deque<Span> tones_;
    Time last_end_ = 0;
    double last_end_phase_ = 0;
};

}  // namespace volley
