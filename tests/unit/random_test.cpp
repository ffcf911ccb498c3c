// The computer's dice: the 24-bit generator's sequences from known states, and the seed formed
// from the time of day by folding the bit pattern of the seconds since midnight.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

struct SequenceCase {
    const char* name;
    std::uint32_t start_state;
    // Entry i of both lists belongs to call i + 1, the start state itself not being listed. The
    // loop runs over the states, so the rolls must be as many.
    std::vector<std::uint32_t> states;
    std::vector<int> rolls;
    friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
};

class RandomSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RandomSequenceTest, GivesTheKnownStatesAndRolls) {
    const SequenceCase& c = GetParam();
    RandomGenerator g;
    g.set_state(c.start_state);
    for (std::size_t i = 0; i < c.states.size(); ++i) {
        const float u = g.random_unit();
        EXPECT_EQ(g.state(), c.states[i]) << i;
        // The divisor is 2 to the 24th, and a state below it fits a float's 24-bit significand, so
        // both conversion and division are exact and plain equality is right.
        EXPECT_EQ(u, static_cast<float>(c.states[i]) / 16777216.0f) << "exact quotient, call " << i;
        // Times 4 and rounded down gives a roll of 0 to 3. State 11837123 gives about 0.7055, then
        // 2.82, and so the roll 2.
        EXPECT_EQ(static_cast<int>(std::floor(u * 4.0f)), c.rolls[i]) << i;
    }
}

// The second and third start states are the seeds of midnight and of one second past it when the
// low byte is 0: 4161536 is 0x3F80 shifted up by 8 bits.
INSTANTIATE_TEST_SUITE_P(
    States, RandomSequenceTest,
    ::testing::Values(SequenceCase{"AtLoad",
                                   327680,
                                   {11837123, 8949370, 9722709, 4858052, 5065847, 12997982},
                                   {2, 2, 2, 1, 1, 3}},
                      SequenceCase{"SeededAtMidnight",
                                   0,
                                   {12820163, 6000250, 1792853, 11870404, 806007, 9000286},
                                   {3, 1, 0, 2, 0, 2}},
                      SequenceCase{"SeededAtOneSecond",
                                   4161536,
                                   {335555, 9899642, 6871893, 13410500, 12962935, 6083934},
                                   {0, 2, 1, 3, 3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Random, StateAtLoadGivesFirstResult0_70554751) {
    RandomGenerator g;
    EXPECT_EQ(g.state(), 327680u);
    EXPECT_FLOAT_EQ(g.random_unit(), 0.70554751f);
}

struct SeedCase {
    TimeOfDay time;
    float seconds;
    std::uint32_t state;  // seeded from a state whose low byte is 0
};

// The fold is the exclusive or of the two halves of the float's pattern. For 4730F0C8 that is 4730
// with F0C8, giving B7F8, which then lands above the low byte of the state.
TEST(RandomSeed, FoldsTheSecondsSinceMidnightIntoBits8To23) {
    const SeedCase cases[] = {
        {{0, 0, 0, 0}, 0.0f, 0},
        {{0, 0, 1, 0}, 1.0f, 0x3F80 << 8},           // pattern 3F800000
        {{12, 34, 56, 78}, 45296.78f, 0xB7F8 << 8},  // pattern 4730F0C8
        {{23, 59, 59, 99}, 86399.99f, 0xF857 << 8},  // pattern 47A8BFFF
    };
    for (const SeedCase& c : cases) {
        // The last field of the time is hundredths: 12 hours, 34 minutes, 56 seconds and 78
        // hundredths are 43200 + 2040 + 56 + 0.78 = 45296.78.
        EXPECT_EQ(seconds_since_midnight(c.time), c.seconds);
        RandomGenerator g;
        g.set_state(0);
        g.seed(c.time);
        EXPECT_EQ(g.state(), c.state) << c.seconds;
    }
}

TEST(RandomSeed, KeepsTheLowByteOfTheState) {
    RandomGenerator g;
    g.set_state(0x1234AB);
    // The old bits 8 to 23, here 0x1234, are replaced and not mixed in. That is why the second
    // seeding below, with a fold of 0, leaves just 0xAB.
    g.seed({0, 0, 1, 0});
    EXPECT_EQ(g.state(), (0x3F80u << 8) | 0xABu);
    g.seed({0, 0, 0, 0});
    EXPECT_EQ(g.state(), 0xABu);
}

TEST(RandomSeed, PlatformSeedsFromTheHostsTimeOfDay) {
    Rig rig;
    rig.host.start_time = {0, 0, 1, 0};
    rig.platform.seed_random_from_clock();
    // The state at load, 327680, has a low byte of 0, so the platform arrives at the same seed and
    // first result as the one-second sequence above.
    EXPECT_EQ(rig.platform.random().state(), 4161536u);
    EXPECT_EQ(rig.platform.random_unit(), 335555.0f / 16777216.0f);
}

// Around 36000 seconds neighbouring floats are about 0.004 apart, so times one hundredth apart
// still have different patterns and seeds. Each call builds a new generator, so equal times must
// give equal rolls.
TEST(RandomSeed, DifferentHundredthsGiveDifferentRolls) {
    auto rolls = [](TimeOfDay t) {
        RandomGenerator g;
        g.seed(t);
        std::vector<int> r;
        r.reserve(32);
        for (int i = 0; i < 32; ++i) r.push_back(static_cast<int>(std::floor(g.random_unit() * 4)));
        return r;
    };
    EXPECT_NE(rolls({10, 0, 0, 1}), rolls({10, 0, 0, 2}));
    EXPECT_EQ(rolls({10, 0, 0, 1}), rolls({10, 0, 0, 1}));
}

}  // namespace
}  // namespace volley::test
