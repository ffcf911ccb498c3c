// The serve: "a"/"A" send the ball up and "q"/"Q" down (opposite to the paddle keys), the last
// choice before space counts, Escape ends the program, and nothing moves while it waits.
#include <gtest/gtest.h>

#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

// Feeds serve_phase a scripted list of keys on a rig whose court is already set up, then checks
// the phase it returns, the ball's motion, the keys left over and the screen. Each ServeCase pairs
// a key list with its expected result, where dir_y is 0 for level, 1 for up and 2 for down. A
// separate test begins with vertical motion already in the state.
struct ServeCase {
    const char* name;
    std::vector<KeyText> keys;
    Phase next;
    float dir_y, speed_y;
    // GoogleTest finds this by argument-dependent lookup, so a failing case shows its name instead
    // of raw bytes.
    friend void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }
};

class ServeTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTest, KeysChooseTheVerticalStartAndSpaceStartsPlay) {
    const ServeCase& c = GetParam();
    Rig rig;
    rig.start_values();
    set_up_court(rig.game);
    // Taken after the court is set up and before the serve runs, so the later comparison covers
    // the serve alone.
    const Framebuffer::Pixels court = rig.platform.screen().pixels();
    // The first half typed ahead, the rest one at a time while the serve waits.
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        // Integer division: three keys give 3 / 2 = 1 typed ahead and two during the wait; a lone
        // key comes during the wait.
        if (i < c.keys.size() / 2) {
            rig.platform.keyboard().push(c.keys[i]);
        } else {
            rig.keys_when_waiting.push_back(c.keys[i]);
        }
    }
    EXPECT_EQ(rig.run(serve_phase(rig.game)), c.next);
    EXPECT_EQ(rig.s.ball_dir_y, c.dir_y);
    EXPECT_EQ(rig.s.ball_speed_y, c.speed_y);
    EXPECT_FALSE(rig.platform.keyboard().has_key()) << "every key up to the last was read";
    EXPECT_TRUE(rig.keys_when_waiting.empty());
    EXPECT_EQ(rig.s.serve_key, c.keys.back());
    EXPECT_EQ(rig.platform.screen().pixels(), court) << "nothing is drawn while it waits";
    EXPECT_EQ(rig.s.ball_x, 25);
    EXPECT_EQ(rig.s.ball_dir_x, 1);
    EXPECT_EQ(rig.s.player_y, 160);
    EXPECT_TRUE(rig.seen.requested.empty());
    if (c.next == Phase::ended) {
        EXPECT_EQ(rig.platform.exit_status(), 0);
    }
    EXPECT_EQ(rig.platform.ended(), c.next == Phase::ended);
}

const KeyText space = KeyText::character(' ');

// Four q presses still expect 0.03f: the speed is set, not added up. A direction chosen before
// Escape stays in the state.
INSTANTIATE_TEST_SUITE_P(
    Keys, ServeTest,
    ::testing::Values(
        ServeCase{"SpaceAloneServesLevel", {space}, Phase::rally, 0, 0},
        ServeCase{"LastDirectionCounts", {key('a'), key('q'), space}, Phase::rally, 2, 0.03f},
        ServeCase{"SmallAUp", {key('a'), space}, Phase::rally, 1, 0.03f},
        ServeCase{"CapitalAUp", {key('A'), space}, Phase::rally, 1, 0.03f},
        ServeCase{"CapitalQDown", {key('Q'), space}, Phase::rally, 2, 0.03f},
        ServeCase{"HeldQOnlyRepeatsDown",
                  {key('q'), key('q'), key('q'), key('q'), space},
                  Phase::rally,
                  2,
                  0.03f},
        ServeCase{"ExtendedKeysIgnored",
                  {up_arrow, f1_key, KeyText::extended(0), space},
                  Phase::rally,
                  0,
                  0},
        ServeCase{"Code31Ignored", {code31_key, key(3), space}, Phase::rally, 0, 0},
        ServeCase{"EscapeEnds", {escape_key}, Phase::ended, 0, 0},
        ServeCase{"EscapeEndsAfterADirection", {key('A'), escape_key}, Phase::ended, 1, 0.03f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Serve, WithoutADirectionKeyThePreviousRallysVerticalMotionCarriesOver) {
    Rig rig;
    rig.start_values();
    rig.s.ball_dir_y = 1;
    // Neither 0 nor 0.03f, so a reset or a fresh choice would show.
    rig.s.ball_speed_y = 0.07f;
    rig.platform.keyboard().push(up_arrow);
    rig.platform.keyboard().push(key(' '));
    EXPECT_EQ(rig.run(serve_phase(rig.game)), Phase::rally);
    EXPECT_EQ(rig.s.ball_dir_y, 1);
    EXPECT_EQ(rig.s.ball_speed_y, 0.07f);
}

}  // namespace
}  // namespace volley::test
