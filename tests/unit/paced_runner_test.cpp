// The one driver: when each kind of wait is over, that asking early changes nothing, and that a
// whole game plays the same on the virtual clock and on real clocks that wake late or early.
#include "paced_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fake_host.h"

namespace volley::test {
namespace {

constexpr Time ms = time_per_ms;

// Steps through a script of needs, counting the steps.
struct ScriptRunner {
    std::deque<Need> needs;
    int steps = 0;
    bool stopped = false;
    Need step() {
        ++steps;
        if (needs.empty()) return {Need::Kind::ended, 0};
        const Need n = needs.front();
        needs.pop_front();
        return n;
    }
    void stop() { stopped = true; }
};

struct Paced {
    FakeHost host;
    KeyQueue keys;
    ScriptRunner script;
    PacedRunner<ScriptRunner> paced{script, host, keys};
};

const Need frame{Need::Kind::frame, 0};

TEST(PacedRunner, FramesKeepTheirBeatThroughShortLatenessAndStartAfreshAfterALongStall) {
    Paced p;
    p.script.needs = {frame, frame, frame, frame, frame, frame, frame, frame};
    p.host.clock = 10 * ms;
    Wake w = p.paced.run(p.host.clock);  // starts the game: its first frame closes
    EXPECT_EQ(w.kind, Wake::Kind::frame);
    EXPECT_EQ(w.at, 11 * ms);
    // Woken 3 ms late: the frames missed run at once, and the next keeps the beat.
    p.host.clock = 14 * ms;
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(p.script.steps, 5);
    EXPECT_EQ(w.at, 15 * ms);
    // A stall beyond the limit: one frame, and the next a frame from the wake, not a race.
    p.host.clock = 15 * ms + frame_resync_limit + 5 * ms;
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(p.script.steps, 6);
    EXPECT_EQ(w.at, p.host.clock + frame_length);
}

TEST(PacedRunner, AWaitForAMomentMovesTheFramesOnToItsEnd) {
    Paced p;
    p.script.needs = {frame, {Need::Kind::time, 30 * ms}, frame};
    Wake w = p.paced.run(0);
    EXPECT_EQ(w.at, 1 * ms);
    p.host.clock = 1 * ms;
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(w.kind, Wake::Kind::time);
    EXPECT_EQ(w.at, 30 * ms);
    p.host.clock = 30 * ms;
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(w.kind, Wake::Kind::frame);
    EXPECT_EQ(w.at, 31 * ms) << "the game stood still: no frames are caught up";
}

TEST(PacedRunner, AKeyWaitEndsWithAKeyAndFramesGoOnFromThen) {
    Paced p;
    p.script.needs = {{Need::Kind::key, 0}, frame};
    Wake w = p.paced.run(0);
    EXPECT_EQ(w.kind, Wake::Kind::key);
    p.host.clock = 700 * ms;
    EXPECT_EQ(p.paced.run(p.host.clock).kind, Wake::Kind::key);
    EXPECT_EQ(p.script.steps, 1);
    p.keys.push(KeyText::character(' '));
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(w.at, 701 * ms);
    EXPECT_TRUE(p.keys.has_key()) << "the game reads the key itself";
}

TEST(PacedRunner, TheReportThrowsAwayKeysOfItsPauseAndTakesTheNextOne) {
    Paced p;
    p.script.needs = {{Need::Kind::any_key, 0}};
    p.host.clock = 5 * ms;
    Wake w = p.paced.run(p.host.clock);
    EXPECT_EQ(w.kind, Wake::Kind::time);
    EXPECT_EQ(w.at, 5 * ms + report_pause);
    p.keys.push(KeyText::character('x'));  // pressed as the report came
    p.host.clock = w.at;
    w = p.paced.run(p.host.clock);
    EXPECT_EQ(w.kind, Wake::Kind::any_key);
    EXPECT_FALSE(p.keys.has_key());
    EXPECT_EQ(p.script.steps, 1);
    p.keys.push(KeyText::character('y'));
    EXPECT_EQ(p.paced.run(p.host.clock).kind, Wake::Kind::ended);
    EXPECT_FALSE(p.keys.has_key()) << "the report took its key";
}

// For every kind of wait: a call before its moment steps nothing and says the same again.
TEST(PacedRunner, CallingEarlyChangesNothingForAnyWait) {
    struct Case {
        const char* name;
        Need need;
    };
    const Case cases[] = {
        {"frame", frame},
        {"time", {Need::Kind::time, 9 * ms}},
        {"key", {Need::Kind::key, 0}},
        {"report's pause", {Need::Kind::any_key, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paced p;
        p.script.needs = {c.need, frame};
        const Wake first = p.paced.run(0);
        for (int i = 0; i < 3; ++i) {
            const Wake again = p.paced.run(first.at > 0 ? first.at - 1 : 0);
            EXPECT_EQ(again.kind, first.kind);
            EXPECT_EQ(again.at, first.at);
        }
        EXPECT_EQ(p.script.steps, 1);
    }
}

TEST(PacedRunner, AStopEndsEveryWaitAtOnceAndABudgetBoundsOneCall) {
    Paced p;
    p.script.needs = {{Need::Kind::key, 0}, {Need::Kind::time, 1000 * ms}, frame};
    EXPECT_EQ(p.paced.run(0).kind, Wake::Kind::key);
    p.paced.stop();
    EXPECT_TRUE(p.script.stopped);
    const Wake w = p.paced.run(0, 2);
    EXPECT_EQ(w.kind, Wake::Kind::time);
    EXPECT_EQ(w.at, 0) << "out of budget: call again at once";
    EXPECT_EQ(p.script.steps, 3);
    EXPECT_EQ(p.paced.run(0).kind, Wake::Kind::ended);
}

// A whole game, keys typed at set frames and at its key waits, played on the virtual clock and
// on real clocks that wake late, stall, or are called early as well: the same game every time.
class Course : public GameObserver {
  public:
    Course(std::string& out, KeyQueue& keys) : out_(out), keys_(keys) {}
    void key_read(const KeyText& k, Time) override {
        out_ += 'k';
        out_ += std::to_string(k.size ? k.bytes[0] : -1);
    }
    // The player's paddle goes up and down now and then; read at the next frame.
    void frame_ended(const GameState& s, BallOutcome o) override {
        if (++frames % 150 == 37) keys_.push(KeyText::character(frames % 300 < 150 ? 'q' : 'a'));
        out_ += ' ' + std::to_string(s.ball_x) + ',' + std::to_string(s.ball_y) + ',' +
                std::to_string(s.player_y) + ',' + std::to_string(s.computer_y) + ',' +
                std::to_string(static_cast<int>(o));
    }

  private:
    std::int64_t frames = 0;
    std::string& out_;
    KeyQueue& keys_;
};

// How the clock stands when the runner is called: `late` past each wake, a stall of 80 ms every
// `stall_every` wakes, and with `early` a call a little before each wake as well.
struct ClockKind {
    const char* name;
    bool virtual_clock;
    Time late;
    int stall_every;
    bool early;
};

struct Played {
    std::string course;  // every read and every frame's state, in order
    int status = -1;
    bool early_call_stepped = false;
};

Played play(const ClockKind& clock) {
    Played played;
    FakeHost host;
    host.start_time = {10, 0, 0, 0};
    host.keep_records = false;
    Platform platform(host);
    Course course(played.course, platform.keyboard());
    platform.observe(&course);
    Game game(platform);
    GameRunner runner(game);
    PacedRunner<GameRunner> paced(runner, host, platform.keyboard());
    // The serve up, a point, the serve down, a point, then code 31 at the pause.
    std::deque<KeyText> at_key_waits = {KeyText::character('a'), KeyText::character(' '),
                                        KeyText::character('q'), KeyText::character(' '),
                                        KeyText::character(key_quit_at_pause)};
    for (int wakes = 1; wakes < 5'000'000; ++wakes) {
        const Wake w =
            clock.virtual_clock
                ? run_on_virtual_clock(
                      paced, host.clock, [&host](Time t) { host.clock = t; }, [] { return false; })
                : paced.run(host.clock);
        switch (w.kind) {
            case Wake::Kind::frame:
            case Wake::Kind::time: {
                if (clock.early && w.at > host.clock + 1) {
                    host.clock = w.at - 1;
                    const Wake again = paced.run(host.clock);
                    if (again.kind != w.kind || again.at != w.at) played.early_call_stepped = true;
                }
                Time to = w.at + clock.late;
                if (clock.stall_every && wakes % clock.stall_every == 0) to += 80 * ms;
                if (to > host.clock) host.clock = to;
                break;
            }
            case Wake::Kind::key:
            case Wake::Kind::any_key:
                if (at_key_waits.empty()) {
                    paced.stop();
                } else {
                    platform.keyboard().push(at_key_waits.front());
                    at_key_waits.pop_front();
                }
                break;
            case Wake::Kind::input:
                break;
            case Wake::Kind::ended:
                played.status = runner.exit_status();
                return played;
        }
    }
    return played;
}

TEST(PacedRunner, AGameGoesTheSameOnTheVirtualClockAndOnRealClocksThatWakeLateOrEarly) {
    const Played reference = play({"virtual", true, 0, 0, false});
    ASSERT_EQ(reference.status, exit_ok);
    ASSERT_NE(reference.course.find("k31"), std::string::npos) << "two points and code 31";
    const ClockKind clocks[] = {
        {"on time", false, 0, 0, false},           {"late by 0.3 ms", false, 3 * ms / 10, 0, false},
        {"late by 7 ms", false, 7 * ms, 0, false}, {"stalls of 80 ms", false, 0, 997, false},
        {"called early too", false, 0, 0, true},
    };
    for (const ClockKind& c : clocks) {
        SCOPED_TRACE(c.name);
        const Played p = play(c);
        EXPECT_EQ(p.status, exit_ok);
        EXPECT_TRUE(p.course == reference.course) << "the course differs";
        EXPECT_FALSE(p.early_call_stepped);
    }
}

}  // namespace
}  // namespace volley::test
