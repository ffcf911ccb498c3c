// The start and end of a run on the platform: the graphics mode, end_program, and the fault
// report with its text, its wait on an interactive console and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

TEST(ScreenMode, Mode9GivesABlankScreenWithTheCursorHome) {
    Rig rig;
    Platform& p = rig.platform;
    // Every pixel is made white and the cursor sent to row 24 first, so the black screen and home
    // position checked below can only come from the mode set.
    p.fill_pixel_box(0, 0, 639, 349, 15);
    p.set_text_position(24, 64);
    p.set_screen_mode(9);
    EXPECT_FALSE(p.ended());
    EXPECT_EQ(rig.host.open_graphics_calls, 1);
    EXPECT_EQ(count_colour(p.screen(), 0), 640 * 350);
    EXPECT_EQ(p.screen().cursor_row(), 1);
    EXPECT_EQ(p.screen().cursor_column(), 1);
}

TEST(EndProgram, StopsTheSoundRestoresTheDisplayOncePrintsNothingAndGivesZero) {
    Rig rig;
    Platform& p = rig.platform;
    p.set_screen_mode(9);
    // The clock stands 5 units inside a period, so the stop time below shows that the tone is cut
    // at the moment of the call, not at the end of its period.
    rig.host.clock = period_start(20) + 5;
    rig.play_tone(400, 2);
    p.end_program();
    EXPECT_TRUE(p.ended());
    EXPECT_EQ(p.exit_status(), 0);
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.stops[0], period_start(20) + 5) << "the sounding tone stops at once";
    EXPECT_EQ(rig.host.restore_calls, 1);
    EXPECT_TRUE(rig.host.output.empty());

    p.end_program();  // nothing runs past the end, and a second end changes nothing
    p.fill_pixel_box(0, 0, 10, 10, 15);
    rig.play_tone(300, 2);
    EXPECT_EQ(rig.host.restore_calls, 1);
    // Only the 400 Hz tone was queued, and the screen is still black from the mode set, so the
    // later tone and box were both dropped.
    EXPECT_EQ(rig.host.queued.size(), 1u);
    EXPECT_EQ(count_colour(p.screen(), 15), 0);
    EXPECT_EQ(p.exit_status(), 0);
}

// The report's text: a new line, the message, the place on the same line, a new line.
void expect_report_line(const std::string& text, const std::string& message) {
    // The two extra characters are the new lines at either end. Checking the length first keeps
    // the substr calls in range, since substr throws when its start lies past the end. A failed
    // ASSERT leaves this helper only; the calling test runs on.
    ASSERT_GE(text.size(), message.size() + 2);
    EXPECT_EQ(text.substr(0, 1 + message.size()), "\n" + message);
    const std::string rest = text.substr(1 + message.size());
    const std::size_t end = rest.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(rest.substr(0, end).find("volley-test"), std::string::npos)
        << "the place names the program: " << rest;
}

TEST(FaultReport, MissingGraphicsOnAnInteractiveConsoleAsksForAKey) {
    Rig rig;
    rig.host.graphics_available = false;
    rig.host.interactive = true;
    rig.platform.set_screen_mode(9);
    EXPECT_TRUE(rig.platform.ended());
    EXPECT_EQ(rig.platform.exit_status(), 255);
    EXPECT_EQ(rig.host.restore_calls, 0) << "the report stays up until its key";
    // The exit status is already set, but the display is restored only once this call has carried
    // the report past its key.
    rig.finish_report();
    const std::string& out = rig.host.output;
    const std::string press = "\nPress any key to return to system";
    const std::size_t at = out.find(press);
    ASSERT_NE(at, std::string::npos) << out;
    // The prompt begins with its own new line, so the part before it must be a whole report
    // already ended by one.
    expect_report_line(out.substr(0, at), "Illegal function call");
    EXPECT_EQ(out.substr(0, at).back(), '\n');
    EXPECT_EQ(out.substr(at + press.size()), "\n") << "a new line after the key";
    EXPECT_EQ(rig.press_any_key_calls, 1);
    EXPECT_EQ(rig.host.restore_calls, 1);

    // The order: report, sound stopped, the prompt and its key, the closing line, the display.
    std::vector<std::string> kinds;
    kinds.reserve(rig.host.events.size());
    // Only the kind, the text before the colon, is kept; an event without a colon is kept whole,
    // as find then gives npos.
    for (const std::string& e : rig.host.events) kinds.push_back(e.substr(0, e.find(':')));
    const std::vector<std::string> expected = {"output",        "stop",   "output",
                                               "press_any_key", "output", "restore"};
    EXPECT_EQ(kinds, expected);
}

TEST(FaultReport, RedirectedConsoleGetsTheReportButNoPromptAndNoWait) {
    Rig rig;
    rig.host.graphics_available = false;
    rig.host.interactive = false;
    rig.platform.set_screen_mode(9);
    EXPECT_EQ(rig.platform.exit_status(), 255);
    expect_report_line(rig.host.output, "Illegal function call");
    EXPECT_EQ(rig.host.output.back(), '\n');
    EXPECT_EQ(rig.host.output.find("Press any key"), std::string::npos);
    rig.finish_report();
    EXPECT_EQ(rig.press_any_key_calls, 0);
    // The sound is stopped once even though no tone was played.
    EXPECT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.restore_calls, 1);
}

TEST(FaultReport, StopsASoundingToneAndEndsOnlyOnce) {
    Rig rig;
    rig.host.clock = period_start(3) + 1;
    rig.play_tone(400, 2);
    // The request for 1 Hz raises the fault while the 400 Hz tone sounds, so the stop falls one
    // unit into period 3.
    rig.play_tone(1, 2);
    EXPECT_EQ(rig.platform.exit_status(), 255);
    ASSERT_EQ(rig.host.stops.size(), 1u);
    EXPECT_EQ(rig.host.stops[0], period_start(3) + 1);
    rig.platform.end_program();
    rig.play_tone(36, 2);
    EXPECT_EQ(rig.platform.exit_status(), 255) << "a later end does not change the status";
    EXPECT_EQ(rig.host.restore_calls, 1);
    // The output starts with a new line, so the message is first found at index 1; the last match
    // at the same index means one report.
    EXPECT_EQ(rig.host.output.find("Illegal function call", 1), rig.host.output.rfind("Illegal"));
}

}  // namespace
}  // namespace volley::test
