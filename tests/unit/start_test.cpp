// start_game: the generator seeded from the clock, a blank graphics screen, the seven start
// values and everything else zero; and the stop when the display lacks the mode.
#include <gtest/gtest.h>

#include "fake_host.h"

namespace volley::test {
namespace {

// Checks the state start_game leaves behind, calling it directly on a rig with a fixed clock and a
// deliberately dirty screen. The second test goes through run_game instead, with graphics refused,
// and follows the failure to its exit status and message. In both, the fake host is set up before
// the call.
TEST(StartGame, LeavesABlankScreenTheStartValuesAndTheSeededGenerator) {
    Rig rig;
    rig.host.start_time = {0, 0, 1, 0};
    rig.platform.fill_pixel_box(0, 0, 639, 349, 15);  // whatever the display showed before
    // Moved off the home position, so that finding the cursor at 1, 1 afterwards proves it was
    // reset.
    rig.platform.set_text_position(10, 10);
    EXPECT_EQ(start_game(rig.game), Phase::court);

    EXPECT_EQ(count_colour(rig.platform.screen(), 0), 640 * 350) << "start_game draws nothing";
    EXPECT_EQ(rig.platform.screen().cursor_row(), 1);
    EXPECT_EQ(rig.platform.screen().cursor_column(), 1);
    EXPECT_EQ(rig.host.open_graphics_calls, 1);
    EXPECT_EQ(rig.platform.random().state(), 4161536u);

    const GameState& s = rig.s;
    EXPECT_EQ(s.player_x, 17);
    EXPECT_EQ(s.player_y, 160);
    EXPECT_EQ(s.ball_x, 25);
    EXPECT_EQ(s.ball_y, 160);
    EXPECT_EQ(s.ball_dir_x, 1);
    EXPECT_EQ(s.computer_x, 625);
    EXPECT_EQ(s.computer_y, 160);
    const float zeros[] = {s.ball_speed_y, s.ball_dir_y,  s.last_move,      s.spin,
                           s.ai_roll,      s.delay_count, s.sweep_frequency};
    for (const float z : zeros) EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(s.serve_key.empty());
    EXPECT_TRUE(s.rally_key.empty());
    EXPECT_TRUE(s.pause_key.empty());
    // No tone may be queued by the start itself.
    EXPECT_TRUE(rig.host.queued.empty());
    EXPECT_FALSE(rig.platform.ended());
}

TEST(StartGame, DisplayWithoutTheModeStopsBeforeTheGame) {
    Rig rig;
    rig.host.graphics_available = false;
    rig.host.interactive = true;
    EXPECT_EQ(rig.run(run_game(rig.game)), 255);
    // A find result of 0 means the output begins with this text; the prompt below may stand
    // anywhere.
    EXPECT_EQ(rig.host.output.find("\nIllegal function call"), 0u);
    EXPECT_NE(rig.host.output.find("Press any key to return to system"), std::string::npos);
    EXPECT_EQ(rig.press_any_key_calls, 1);
    EXPECT_EQ(count_colour(rig.platform.screen(), 15), 0) << "no court is drawn";
}

}  // namespace
}  // namespace volley::test
