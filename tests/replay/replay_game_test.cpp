// Recording and replaying whole games in-process: a replay gives the trace and screen of the
// game that recorded it, however that game ended, and is held to its moments only when paced.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "game.h"
#include "run_records.h"
#include "scratch_dir.h"
#include "sim_host.h"

using namespace volley;

namespace {

// Plays whole games inside the test process, records them to a replay file, plays that file on a
// fresh host and compares exit status, trace, screen or clock. ConsoleScript is the player for
// recordings made at the console; play() wires one game to its records and runs it to its end,
// whether the keys come from the console, redirected bytes or a replay. The tests work in
// temporary directories of their own and remove them at the end. Time is the virtual clock of a
// SimHost, so moments can be compared exactly.
const KeyText esc = KeyText::character(27);
const KeyText space = KeyText::character(' ');

// A player at the console on the virtual clock: keys typed at rally frames or while the game
// waits for one, and the window closed at a chosen moment. Drives the game as the window does.
class ConsoleScript : public SimHost {
  public:
    ConsoleScript() : SimHost({10, 0, 0, 0}) {}

    struct Typed {
        Time after;  // how long the player takes
        // cppcheck-suppress unusedStructMember ; read as at_waits.front().key
        KeyText key;
    };
    std::deque<Typed> at_waits;  // one per wait for a key; none left: closed
    std::map<std::int64_t, std::vector<KeyText>> at_frames;  // typed during that rally frame
    // Both closing moments count from 1 over the whole game, not per rally, so -1 never matches
    // and leaves the window open.
    std::int64_t close_at_frame_end = -1;
    std::int64_t close_at_tone_wait = -1;
    bool display = true;

    std::int64_t frames = 0, tone_waits = 0;

    bool open_graphics() override { return display; }

    // Answers each need of the game until it reports that it has ended. Closing the window only
    // calls stop(); the loop then keeps stepping, so the game goes through its own ending before
    // the exit status is taken.
    int drive(GameRunner& runner, Platform& platform) {
        for (Need need = runner.step(); need.kind != Need::Kind::ended; need = runner.step()) {
            switch (need.kind) {
                case Need::Kind::frame:
                    // On the closing frame stop() comes before the clock moves and before that
                    // frame's keys are typed, so neither happens.
                    if (++frames == close_at_frame_end) {
                        runner.stop();
                        break;
                    }
                    // The millisecond passes before the keys go in, so a key set for a frame
                    // carries the moment of that frame's end. After a serve at 1 s, a key set for
                    // frame 500 arrives at 1.5 s and the next frame is the first that can read it.
                    advance_to(now() + time_per_ms);
                    if (auto it = at_frames.find(frames); it != at_frames.end())
                        for (const KeyText& k : it->second) platform.keyboard().push(k);
                    break;
                case Need::Kind::time:
                    if (++tone_waits == close_at_tone_wait) {
                        runner.stop();
                        break;
                    }
                    advance_to(need.until);
                    break;
                case Need::Kind::key:
                    // Running out of scripted waits is how a script closes the window at a serve
                    // or pause: shortening at_waits moves the closing to an earlier wait.
                    if (at_waits.empty()) {
                        runner.stop();
                        break;
                    }
                    advance_to(now() + at_waits.front().after);
                    platform.keyboard().push(at_waits.front().key);
                    at_waits.pop_front();
                    break;
                case Need::Kind::input:
                    ADD_FAILURE() << "the console has no input of its own";
                    runner.stop();
                    break;
                case Need::Kind::any_key:
                case Need::Kind::ended:
                    break;
            }
        }
        return runner.exit_status();
    }
};

struct Played {
    int status = -1;
    std::string trace;
    Framebuffer::Pixels screen{};
    Time clock = 0;
};

// A game on `host` with `options`: the keys of `console`, or the bytes of `keys` (nullptr: none)
// as redirected input.
Played play(SimHost& host, const RecordsOptions& options, ConsoleScript* console = nullptr,
            std::FILE* keys = nullptr) {
    RunRecords records;
    std::string error;
    EXPECT_TRUE(records.open(options, error)) << error;
    Platform platform(host);
    ByteKeys bytes(keys, nullptr);
    records.attach(platform, console ? nullptr : &bytes, nullptr);
    Game game(platform);
    GameRunner runner(game);
    Played p;
    p.status =
        console ? console->drive(runner, platform) : run_on_virtual_clock(runner, host, nullptr);
    EXPECT_TRUE(records.finish(p.status, error)) << error;
    p.trace = test::read_file(*options.trace_path);
    p.screen = platform.screen().pixels();
    p.clock = host.now();
    return p;
}

// A game of two points and more: serve keys, paddle moves, a key of two bytes, keys typed
// together, keys typed during the sweep.
ConsoleScript long_game() {
    ConsoleScript c;
    // The first two waits are at the serve, where space starts play; the third is the pause after
    // the point, and the last is the second serve, left by Escape. The cases below change or cut
    // this list by position. A third of a second is no whole number of microseconds, the unit of a
    // replay's moments.
    const Time s = time_per_second;
    c.at_waits = {{s / 2, KeyText::character('a')},
                  {s / 5, space},
                  {s, KeyText::character('x')},
                  {s / 3, space},
                  {2 * s, esc}};
    c.at_frames[100] = {KeyText::character('q')};
    c.at_frames[150] = {KeyText::extended(72)};
    c.at_frames[200] = {KeyText::character('a'), KeyText::character('A'), KeyText::character('q')};
    return c;
}

Replay load(const std::string& path) {
    Replay r;
    std::string error;
    // ASSERT_TRUE would not compile in a function that returns a value, so a failed load is
    // reported and the test goes on with whatever is in the replay.
    EXPECT_TRUE(load_replay(path, r, error)) << error;
    return r;
}

}  // namespace

TEST(ReplayGame, ReplayGivesTheTraceAndScreenOfTheRecordingHoweverItEnded) {
    const struct {
        const char* what;
        void (*script)(ConsoleScript&);
        ReplayEnd end;
    } cases[] = {
        {"Escape at the second serve", [](ConsoleScript&) {}, ReplayEnd::at_read},
        {"Escape in a rally", [](ConsoleScript& c) { c.at_frames[2500] = {esc}; },
         ReplayEnd::at_read},
        {"code 31 at the pause",
         [](ConsoleScript& c) { c.at_waits[2].key = KeyText::character(31); }, ReplayEnd::at_read},
        {"window closed at the serve", [](ConsoleScript& c) { c.at_waits.resize(1); },
         ReplayEnd::at_read},
        {"window closed at the pause", [](ConsoleScript& c) { c.at_waits.resize(2); },
         ReplayEnd::at_read},
        {"window closed at a frame's end", [](ConsoleScript& c) { c.close_at_frame_end = 1234; },
         ReplayEnd::at_frame_end},
        {"window closed in the sweep", [](ConsoleScript& c) { c.close_at_tone_wait = 300; },
         ReplayEnd::at_tone},
        {"no display", [](ConsoleScript& c) { c.display = false; }, ReplayEnd::no_display},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScratchDir dir;
        ConsoleScript player = long_game();
        c.script(player);
        const Played recorded =
            play(player, {{}, false, dir.path("game.vrp"), dir.path("recorded.jsonl")}, &player);
        const Replay replay = load(dir.path("game.vrp"));
        EXPECT_EQ(replay.end, c.end);

        SimHost viewer({1, 2, 3, 4});  // the replay's own time of day counts
        const Played replayed =
            play(viewer, {dir.path("game.vrp"), false, {}, dir.path("replayed.jsonl")});
        EXPECT_EQ(replayed.status, recorded.status);
        EXPECT_NE(recorded.trace.find("{\"ev\":\"exit\""), std::string::npos);
        EXPECT_EQ(replayed.trace, recorded.trace);
        EXPECT_EQ(replayed.screen, recorded.screen);
    }
}

TEST(ReplayGame, RecordsEveryTextWithItsMomentAndFoldsRuns) {
    const test::ScratchDir dir;
    ConsoleScript player;
    player.at_waits = {{time_per_second, space}};
    player.at_frames[500] = {KeyText::extended(72)};
    player.at_frames[501] = {esc};
    play(player, {{}, false, dir.path("game.vrp"), dir.path("t.jsonl")}, &player);
    const Replay r = load(dir.path("game.vrp"));
    EXPECT_EQ(r.time.hours, 10);
    // The serve reads nothing, waits a second for space; 500 frames read nothing, then the arrow
    // and Escape.
    const std::vector<ReplayRun> want = {
        {KeyText{}, 1, 0, 0},
        {space, 1, 1'000'000, 1'000'000},
        {KeyText{}, 500, 1'000'000, 1'499'000},
        {KeyText::extended(72), 1, 1'500'000, 1'500'000},
        {esc, 1, 1'501'000, 1'501'000},
    };
    EXPECT_EQ(replay_runs(r), want);
    EXPECT_EQ(r.end, ReplayEnd::at_read);
}

TEST(ReplayGame, RecordsRedirectedBytesAsTheyWereRead) {
    const test::ScratchDir dir;
    const std::string keys = "a " + std::string(50, '.') + "qq\x1b";
    std::FILE* in = fmemopen(const_cast<char*>(keys.data()), keys.size(), "rb");
    SimHost piped({12, 0, 0, 0});
    const Played recorded =
        play(piped, {{}, false, dir.path("game.vrp"), dir.path("a.jsonl")}, nullptr, in);
    std::fclose(in);
    const Replay r = load(dir.path("game.vrp"));
    const std::vector<ReplayRun> runs = replay_runs(r);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[2], (ReplayRun{KeyText::character('.'), 50, 0, 49'000}));
    EXPECT_EQ(runs[3].count, 2u);
    EXPECT_EQ(r.reads(), keys.size());

    SimHost viewer({0, 0, 0, 0});
    EXPECT_EQ(play(viewer, {dir.path("game.vrp"), false, {}, dir.path("b.jsonl")}).trace,
              recorded.trace);
}

TEST(ReplayGame, AReplayThatRunsOutEndsAsTheEndOfInput) {
    const test::ScratchDir dir;
    const std::string keys = "a " + std::string(300, '.');
    std::FILE* in = fmemopen(const_cast<char*>(keys.data()), keys.size(), "rb");
    SimHost piped({12, 0, 0, 0});
    const Played whole =
        play(piped, {{}, false, dir.path("game.vrp"), dir.path("a.jsonl")}, nullptr, in);
    std::fclose(in);

    // The same game from a replay that lacks its last 100 texts, and from the keys cut there.
    const Replay r = load(dir.path("game.vrp"));
    std::vector<ReplayRun> runs = replay_runs(r);
    runs.back().count -= 100;
    runs.back().last_us -= 100'000;
    std::ofstream(dir.path("short.vrp"), std::ios::binary)
        << encode_replay(r.time, runs, r.end, r.end_index);
    SimHost viewer({0, 0, 0, 0});
    const Played short_replay =
        play(viewer, {dir.path("short.vrp"), false, {}, dir.path("b.jsonl")});

    const std::string cut = keys.substr(0, keys.size() - 100);
    std::FILE* cut_in = fmemopen(const_cast<char*>(cut.data()), cut.size(), "rb");
    SimHost cut_piped({12, 0, 0, 0});
    const Played short_keys =
        play(cut_piped, {{}, false, {}, dir.path("c.jsonl")}, nullptr, cut_in);
    std::fclose(cut_in);

    EXPECT_EQ(short_replay.status, 0);
    EXPECT_EQ(short_replay.trace, short_keys.trace);
    EXPECT_NE(short_replay.trace, whole.trace);
}

TEST(ReplayGame, PacedReplayHoldsEveryTextBackToItsMoment) {
    const test::ScratchDir dir;
    ConsoleScript player;
    player.at_waits = {{3 * time_per_second, space}};
    player.at_frames[1000] = {esc};
    const Played recorded =
        play(player, {{}, false, dir.path("game.vrp"), dir.path("a.jsonl")}, &player);
    ASSERT_EQ(recorded.clock, 3 * time_per_second + 1000 * time_per_ms);

    SimHost fast({0, 0, 0, 0}), paced({0, 0, 0, 0});
    const Played unpaced_run = play(fast, {dir.path("game.vrp"), false, {}, dir.path("b.jsonl")});
    const Played paced_run = play(paced, {dir.path("game.vrp"), true, {}, dir.path("c.jsonl")});
    EXPECT_EQ(unpaced_run.clock, 1000 * time_per_ms) << "headless time stays virtual";
    // Paced: the three seconds at the serve come back; the frames already take their time.
    EXPECT_GE(paced_run.clock, 3 * time_per_second + 1000 * time_per_ms - time_per_ms);
    EXPECT_LE(paced_run.clock, 3 * time_per_second + 1001 * time_per_ms);
    EXPECT_EQ(paced_run.trace, recorded.trace);
}
