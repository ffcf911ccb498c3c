// The speaker: how long a tone lasts, the gapless order of queued tones, when play_tone holds
// the caller, a duration of 0 or below one unit, and the limits that stop the program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host.h"

namespace volley::test {
namespace {

struct LengthCase {
    float ticks;
    std::int64_t periods;
};

TEST(ToneLength, UnitsAre22TimesTicksRoundedHalfEvenAndPeriodsOneAndAHalfUnits) {
    const LengthCase cases[] = {
        {2.0f, 66},   // 44 units
        {0.1f, 3},    // 2 units
        {1.0f, 33},   // 22 units
        {0.25f, 9},   // 5.5 units go to 6
        {0.75f, 24},  // 16.5 units go to 16
        {1.25f, 42},  // 27.5 units go to 28
        // 22 times the nearest single to 2.5/22 is just above 2.5: 3 units, not 2.
        {0x1.d1745ep-4f, 4},
        {1985.5f, 65521},  // 43681 units
        {1986.0f, 65535},  // 43692 units would be 65538 periods
        {3000.0f, 65535},  // units capped at 65535 too
        {65535.0f, 65535},
    };
    for (const LengthCase& c : cases) EXPECT_EQ(tone_periods(c.ticks), c.periods) << c.ticks;
}

TEST(ToneLength, OneFortyFourthTickIsTheSmallestTone) {
    const float d = 1.0f / 44.0f;  // the nearest single lies just above 1/44
    EXPECT_EQ(tone_periods(d), 1);
    EXPECT_EQ(tone_periods(std::nextafter(d, 0.0f)), 0);
}

// A moment well away from 0 and off any multiple of a tone period: a busy stretch's periods
// count from its first tone, wherever that falls.
constexpr Time t0 = period_start(10) + time_per_period / 2 + 123;
constexpr Time period = time_per_period;

TEST(ToneQueue, ToneAskedForInSilenceBeginsAtOnceAndReturnsAtOnce) {
    Rig rig;
    rig.host.clock = t0;
    rig.play_tone(400, 2);
    EXPECT_TRUE(rig.waited_until.empty());
    EXPECT_EQ(rig.host.clock, t0);
    ASSERT_EQ(rig.host.queued.size(), 1u);
    EXPECT_EQ(rig.host.queued[0].hz, 400);
    EXPECT_EQ(rig.host.queued[0].start, t0);
    EXPECT_EQ(rig.host.queued[0].periods, 66);
    EXPECT_TRUE(rig.platform.tones().busy(t0 + 66 * period - 1));
    EXPECT_FALSE(rig.platform.tones().busy(t0 + 66 * period)) << "silent when the last tone ends";
}

TEST(ToneQueue, RequestWhileATwoTickToneSoundsIsReleasedAtItsLastPeriod) {
    const struct {
        Time asked_at;  // after the first tone began
        Time released;  // after the first tone began
    } cases[] = {
        {0, 65 * period},  // the same instant, as a frame's second hit: held about 0.11 s
        {30 * period + 5, 65 * period},
        {64 * period + period / 2, 65 * period},  // two periods left, one of them in part
        {65 * period - 1, 65 * period},
        {65 * period, 65 * period},  // one period left: at once
        {65 * period + period / 2, 65 * period + period / 2},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.host.clock = t0;
        rig.play_tone(400, 2);
        rig.host.clock = t0 + c.asked_at;
        rig.play_tone(270, 2);
        EXPECT_EQ(rig.host.clock, t0 + c.released) << "asked at " << c.asked_at;
        EXPECT_EQ(rig.waited_until.empty(), c.asked_at == c.released);
        ASSERT_EQ(rig.host.queued.size(), 2u);
        EXPECT_EQ(rig.host.queued[1].start, t0 + 66 * period) << "no gap";
    }
}

TEST(ToneQueue, ShortTonesQueueOneAheadAndWaitWhileTwoHaveNotBegun) {
    Rig rig;
    rig.host.clock = t0;
    // 0.1 tick: 3 periods. The first sounds at once; the second waits for its last period; the
    // third finds one waiting and returns; the fourth finds two waiting and waits for the second
    // to begin and reach its own last period.
    const Time returned[] = {0, 2 * period, 2 * period, 5 * period, 8 * period};
    for (int i = 0; i < 5; ++i) {
        rig.play_tone(300 + i, 0.1f);
        EXPECT_EQ(rig.host.clock, t0 + returned[i]) << i;
    }
    ASSERT_EQ(rig.host.queued.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.host.queued[i].hz, 300 + i) << i;
        EXPECT_EQ(rig.host.queued[i].start, t0 + 3 * i * period) << i;
    }
}

TEST(ToneQueue, SweepOf701ShortTonesLasts2103PeriodsBackToBack) {
    Rig rig;
    rig.host.clock = t0;
    for (int hz = 300; hz <= 1000; ++hz) rig.play_tone(hz, 0.1f);
    const std::vector<Tone>& q = rig.host.queued;
    ASSERT_EQ(q.size(), 701u);
    EXPECT_EQ(q.front().start, t0);
    for (std::size_t i = 1; i < q.size(); ++i) ASSERT_EQ(q[i].start, q[i - 1].end()) << i;
    EXPECT_EQ(q.back().end() - q.front().start, 2103 * period);
    EXPECT_NEAR(to_seconds(2103 * period), 3.6096, 5e-5);
    EXPECT_EQ(rig.host.clock, q.back().end() - 7 * period) << "two tones left to sound";
}

TEST(ToneQueue, SilentPauseTakesItsPlaceInTheQueue) {
    Rig rig;
    rig.host.clock = t0;
    rig.play_tone(0, 1);
    rig.play_tone(400, 1);
    ASSERT_EQ(rig.host.queued.size(), 2u);
    EXPECT_EQ(rig.host.queued[0].hz, 0);
    EXPECT_EQ(rig.host.queued[0].periods, 33);
    EXPECT_EQ(rig.host.queued[1].start, t0 + 33 * period);
}

TEST(ToneQueue, ToneAfterSilenceBeginsAtItsOwnRequestAgain) {
    Rig rig;
    rig.host.clock = t0;
    rig.play_tone(400, 0.1f);
    const Time later = t0 + 490 * period + 777;  // off the first stretch's periods
    rig.host.clock = later;
    rig.play_tone(270, 0.1f);
    EXPECT_TRUE(rig.waited_until.empty());
    EXPECT_EQ(rig.host.queued.back().start, later);
}

TEST(ToneDuration, ZeroDurationStopsAtOnceAndDropsTheQueue) {
    Rig rig;
    Platform& p = rig.platform;
    rig.host.clock = t0;
    rig.play_tone(400, 2);
    rig.play_tone(270, 2);  // held until the first tone's last period
    rig.waited_until.clear();
    const Time cut = rig.host.clock + 10 * period / 3;  // the second has begun
    rig.host.clock = cut;
    rig.play_tone(400, 0);
    EXPECT_TRUE(rig.waited_until.empty()) << "stopping does not wait";
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.stops[0], cut);
    EXPECT_EQ(rig.host.queued.size(), 2u);
    EXPECT_FALSE(p.tones().busy(cut));
    rig.play_tone(300, 2);
    EXPECT_TRUE(rig.waited_until.empty());
    EXPECT_EQ(rig.host.queued.back().start, cut) << "the dropped tones hold nothing up";
    EXPECT_FALSE(p.ended());
}

TEST(ToneDuration, DurationBelowOneFortyFourthDoesNothingNotEvenWait) {
    Rig rig;
    Platform& p = rig.platform;
    rig.host.clock = t0;
    rig.play_tone(400, 2);  // a second real tone would now wait
    rig.play_tone(300, 0.02f);
    rig.play_tone(300, std::nextafter(1.0f / 44.0f, 0.0f));
    EXPECT_TRUE(rig.waited_until.empty());
    EXPECT_EQ(rig.host.queued.size(), 1u);
    EXPECT_TRUE(rig.host.stops.empty());
    EXPECT_FALSE(p.ended());
}

struct LimitCase {
    int hz;
    float ticks;
    bool legal;
};

TEST(ToneLimits, OutOfRangeRequestsStopWithIllegalFunctionCall) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const LimitCase cases[] = {
        {0, 1, true},           {37, 1, true},       {32767, 1, true},    {1000, 0.1f, true},
        {400, 65535.4f, true},  {1, 1, false},       {36, 1, false},      {-1, 1, false},
        {32768, 1, false},      {70000, 1, false},   {400, -0.5f, false}, {400, -1e-30f, false},
        {400, 65535.5f, false}, {400, 70000, false}, {400, nan, false},   {400, inf, false},
        {1, 0, false},  // a bad frequency is refused even when the duration would stop the sound
    };
    for (const LimitCase& c : cases) {
        Rig rig;
        rig.play_tone(c.hz, c.ticks);
        EXPECT_EQ(rig.platform.ended(), !c.legal) << c.hz << " Hz, " << c.ticks << " ticks";
        if (c.legal) continue;
        EXPECT_EQ(rig.platform.exit_status(), 255);
        EXPECT_EQ(rig.host.output.find("\nIllegal function call"), 0u) << rig.host.output;
        EXPECT_TRUE(rig.host.queued.empty());
    }
}

}  // namespace
}  // namespace volley::test
