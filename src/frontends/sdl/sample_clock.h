// Which timeline samples each audio buffer holds: the device's sample clock held to the game's
// real clock, so that a tone queued for time t sounds at t plus a constant delay.
#pragma once

#include <cstdint>

namespace volley {

class SampleClock {
  public:
    // `lag_s`: how far behind the real clock the buffer being filled starts, once settled.
    SampleClock(int rate_hz, double lag_s) : rate_(rate_hz), lag_(lag_s) {}

    // The first timeline sample of the next buffer of `frames`, asked for at real time `now_s`.
    // `silent`: nothing is to be heard in it, so the start's distance is taken back at once.
    std::int64_t next_buffer(double now_s, int frames, bool silent);

  private:
    int rate_;
    double lag_;
    bool started_ = false;
    std::int64_t next_ = 0;
    double smoothed_ = 0;  // distance of the buffers from where the clock puts them, in samples
    double drift_ = 0;     // the device's drift as learnt, in samples a buffer
    double owed_ = 0;      // samples to take back, a fraction at a time
    std::int64_t waiting_ = 0;  // samples counted as taken back that wait for a silent buffer
    int settled_ = 0;
};

}  // namespace volley
