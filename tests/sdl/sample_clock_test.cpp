// The audio buffers' place on the timeline: they follow the real clock at a constant lag,
// take up a device's drift without being heard or stepping, and start again after a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sample_clock.h"

namespace volley {
namespace {

constexpr int rate = 48000;
constexpr int frames = 256;
constexpr double lag = 0.012;

// Callbacks of a device whose clock runs `ppm` fast, with some jitter in when they come.
struct Device {
    SampleClock clock{rate, lag};
    double t = 1.0;
    std::int64_t last_first = 0;
    // Distance in samples of the last buffer from where the real clock puts it.
    double run(int buffers, double ppm, bool silent, double jitter_s = 0.0) {
        double error = 0;
        for (int i = 0; i < buffers; ++i) {
            t += frames / (rate * (1 + ppm * 1e-6));
            const double jitter = jitter_s * std::sin(i * 1.7);
            last_first = clock.next_buffer(t + jitter, frames, silent);
            error = static_cast<double>(last_first) - (t - lag) * rate;
        }
        return error;
    }
};

TEST(SampleClock, BuffersFollowEachOtherWithoutGapsAtTheClocksPace) {
    SampleClock clock(rate, lag);
    const std::int64_t a = clock.next_buffer(2.0, frames, false);
    const std::int64_t b = clock.next_buffer(2.0 + frames / double(rate), frames, false);
    EXPECT_EQ(a, std::llround((2.0 - lag) * rate));
    EXPECT_EQ(b - a, frames);
}

TEST(SampleClock, TakesUpADriftingDeviceInSilence) {
    Device d;
    for (double ppm : {-300.0, 300.0}) {
        const double error = d.run(20000, ppm, true, 0.002);  // about 100 s of buffers
        EXPECT_LT(std::fabs(error), 0.005 * rate) << ppm;     // not the 30 ms it drifted
    }
}

TEST(SampleClock, CreepsWhileSoundingAndNeverJumps) {
    Device d;
    d.run(10, 0, true);
    std::int64_t previous = d.last_first;
    for (int i = 0; i < 20000; ++i) {
        d.run(1, 500, false, 0.001);
        const std::int64_t step = d.last_first - previous;
        ASSERT_LE(std::llabs(step - frames), 1) << "buffer " << i;
        previous = d.last_first;
    }
    EXPECT_LT(std::fabs(d.run(1, 500, false)), 0.007 * rate);  // the creep's threshold and lag
}

TEST(SampleClock, SettlesAfterAnUnevenStart) {
    // A sound server that takes the first buffer at once and the next ones 26 ms later.
    Device d;
    d.run(1, 0, true);
    d.t += 0.026;
    EXPECT_LT(std::fabs(d.run(40, 0, true)), 0.0005 * rate);
}

TEST(SampleClock, HoldsTheDelayThroughAServerBufferThatFillsAndEmpties) {
    // Callbacks early and late by up to 4 ms in a slow swing: the samples are heard on time, so
    // the buffers stay within a millisecond of where they began.
    Device d;
    d.run(40, 0, true);
    const std::int64_t start = d.last_first;
    for (int i = 0; i < 2000; ++i) {
        d.run(1, 0, true, 0.004 * std::sin(i / 200.0));
        ASSERT_LE(std::llabs(d.last_first - start - (i + 1) * frames), 0.001 * rate) << i;
    }
}

TEST(SampleClock, HoldsTheDelayOfADriftingDeviceWithoutSteps) {
    // A device a quarter of a millisecond a second slow, in silence and sounding by turns, with
    // callbacks that wander: once learnt, the delay stays within a millisecond either way, and
    // never moves by more than a sample a buffer.
    for (const double ppm : {-250.0, 250.0}) {
        Device d;
        d.run(2000, ppm, true, 0.001);  // learning it, ten seconds
        double low = 1e9, high = -1e9;
        std::int64_t previous = d.last_first;
        for (int i = 0; i < 20000; ++i) {
            const double error = d.run(1, ppm, (i / 500) % 2 == 0, 0.001);
            ASSERT_LE(std::llabs(d.last_first - previous - frames), 1) << ppm << " buffer " << i;
            previous = d.last_first;
            low = std::min(low, error);
            high = std::max(high, error);
        }
        EXPECT_LE(high - low, 0.002 * rate) << ppm;
    }
}

TEST(SampleClock, LeavesASweepWholeAndTakesUpItsDriftInTheSilenceAfter) {
    // The point's 3.6 s sweep on a device a quarter of a millisecond a second off: not a sample
    // taken inside it, the delay within a millisecond, and the silence after brings it back.
    for (const double ppm : {-250.0, 250.0}) {
        Device d;
        d.run(6000, ppm, true, 0.001);  // learnt over the game's first half minute
        const double before = d.run(1, ppm, true, 0.001);
        std::int64_t previous = d.last_first;
        for (int i = 0; i < 3.6 * rate / frames; ++i) {
            const double error = d.run(1, ppm, false, 0.001);
            ASSERT_EQ(d.last_first - previous, frames) << ppm << " buffer " << i;
            ASSERT_LE(std::fabs(error - before), 0.001 * rate) << ppm << " buffer " << i;
            previous = d.last_first;
        }
        EXPECT_LE(std::fabs(d.run(200, ppm, true, 0.001) - before), 0.0002 * rate) << ppm;
    }
}

TEST(SampleClock, StartsAgainFromTheClockAfterAStall) {
    Device d;
    d.run(100, 0, false);
    d.t += 2.0;  // the device stopped asking for two seconds
    const double error = d.run(1, 0, false);
    EXPECT_LT(std::fabs(error), 1.0);
}

}  // namespace
}  // namespace volley
