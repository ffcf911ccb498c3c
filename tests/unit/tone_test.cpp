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

// A tone period in the middle of which the tests start, well away from period 0.
constexpr Time mid_period(std::int64_t p) {
    return period_start(p) + time_per_period / 2;
}

TEST(ToneQueue, FirstToneStartsAtTheNextTickAndReturnsAtOnce) {
    Rig rig;
    rig.host.clock = mid_period(10);
    rig.platform.play_tone(400, 2);
    EXPECT_TRUE(rig.host.waited_until.empty());
    EXPECT_EQ(rig.host.clock, mid_period(10));
    ASSERT_EQ(rig.host.queued.size(), 1u);
    EXPECT_EQ(rig.host.queued[0].hz, 400);
    EXPECT_EQ(rig.host.queued[0].start_period, 11);
    EXPECT_EQ(rig.host.queued[0].periods, 66);
    EXPECT_TRUE(rig.platform.tones().busy(period_start(76)));
    EXPECT_FALSE(rig.platform.tones().busy(period_start(77))) << "silent when the last tone ends";
}

TEST(ToneQueue, RequestWhileATwoTickToneSoundsIsReleasedAtItsLastPeriod) {
    const struct {
        std::int64_t asked_in;  // the period in which the second tone is asked for
        Time released;
    } cases[] = {
        {11, period_start(76)},  // the first has just begun: 66 periods left
        {30, period_start(76)},
        {75, period_start(76)},  // two periods left still hold
        {76, mid_period(76)},    // one period left: at once
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.host.clock = mid_period(10);
        rig.platform.play_tone(400, 2);  // periods 11..76
        rig.host.clock = mid_period(c.asked_in);
        rig.platform.play_tone(270, 2);
        EXPECT_EQ(rig.host.clock, c.released) << "asked in period " << c.asked_in;
        EXPECT_EQ(rig.host.queued.back().start_period, 77) << "no gap";
    }
}

TEST(ToneQueue, WaitsWhileTwoTonesHaveNotBegun) {
    Rig rig;
    rig.host.clock = mid_period(10);
    Platform& p = rig.platform;
    p.play_tone(400, 2);  // 11..76, not begun yet
    p.play_tone(270, 2);  // one waiting: returns at once
    EXPECT_TRUE(rig.host.waited_until.empty());
    EXPECT_EQ(rig.host.clock, mid_period(10));
    p.play_tone(300, 2);  // two waiting: held until the first has begun and is nearly over
    EXPECT_EQ(rig.host.clock, period_start(76));
    p.play_tone(350, 2);  // the second now waits behind the first's last period
    EXPECT_EQ(rig.host.clock, period_start(142));
    ASSERT_EQ(rig.host.queued.size(), 4u);
    const std::int64_t starts[] = {11, 77, 143, 209};
    const int hz[] = {400, 270, 300, 350};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rig.host.queued[i].start_period, starts[i]) << i;
        EXPECT_EQ(rig.host.queued[i].hz, hz[i]) << i;
    }
}

TEST(ToneQueue, SilentPauseTakesItsPlaceInTheQueue) {
    Rig rig;
    rig.host.clock = mid_period(10);
    rig.platform.play_tone(0, 1);
    rig.platform.play_tone(400, 1);
    ASSERT_EQ(rig.host.queued.size(), 2u);
    EXPECT_EQ(rig.host.queued[0].hz, 0);
    EXPECT_EQ(rig.host.queued[0].periods, 33);
    EXPECT_EQ(rig.host.queued[1].start_period, 11 + 33);
}

TEST(ToneQueue, ToneAfterSilenceStartsAtTheNextTickAgain) {
    Rig rig;
    rig.host.clock = mid_period(10);
    rig.platform.play_tone(400, 0.1f);  // 11..13
    rig.host.clock = mid_period(500);
    rig.platform.play_tone(270, 0.1f);
    EXPECT_TRUE(rig.host.waited_until.empty());
    EXPECT_EQ(rig.host.queued.back().start_period, 501);
}

TEST(ToneDuration, ZeroDurationStopsAtOnceAndDropsTheQueue) {
    Rig rig;
    Platform& p = rig.platform;
    rig.host.clock = mid_period(10);
    p.play_tone(400, 2);
    p.play_tone(270, 2);
    rig.host.clock = mid_period(20);
    p.play_tone(400, 0);
    EXPECT_TRUE(rig.host.waited_until.empty()) << "stopping does not wait";
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.stops[0], mid_period(20));
    EXPECT_EQ(rig.host.queued.size(), 2u);
    EXPECT_FALSE(p.tones().busy(mid_period(20)));
    p.play_tone(300, 2);
    EXPECT_TRUE(rig.host.waited_until.empty());
    EXPECT_EQ(rig.host.queued.back().start_period, 21) << "the dropped tones hold nothing up";
    EXPECT_FALSE(p.ended());
}

TEST(ToneDuration, DurationBelowOneFortyFourthDoesNothingNotEvenWait) {
    Rig rig;
    Platform& p = rig.platform;
    rig.host.clock = mid_period(10);
    p.play_tone(400, 2);
    p.play_tone(270, 2);  // a third real tone would now wait
    p.play_tone(300, 0.02f);
    p.play_tone(300, std::nextafter(1.0f / 44.0f, 0.0f));
    EXPECT_TRUE(rig.host.waited_until.empty());
    EXPECT_EQ(rig.host.queued.size(), 2u);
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
        rig.platform.play_tone(c.hz, c.ticks);
        EXPECT_EQ(rig.platform.ended(), !c.legal) << c.hz << " Hz, " << c.ticks << " ticks";
        if (c.legal) continue;
        EXPECT_EQ(rig.platform.exit_status(), 255);
        EXPECT_EQ(rig.host.output.find("\nIllegal function call"), 0u) << rig.host.output;
        EXPECT_TRUE(rig.host.queued.empty());
    }
}

}  // namespace
}  // namespace volley::test
