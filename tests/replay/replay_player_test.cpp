// The replay player: whatever it is sought to, its game is the one reached by playing straight
// there; its trace is the whole game once; its sounds are those of play, never of a seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame_fields.h"
#include "paced_runner.h"
#include "replay_keys.h"
#include "replay_player.h"
#include "scripted_replay.h"
#include "sim_host.h"
#include "trace.h"

using namespace volley;

namespace {

Replay decoded(const std::string& bytes) {
    Replay r;
    std::string problem;
    EXPECT_TRUE(decode_replay(bytes, r, problem)) << problem;
    return r;
}

// The replay played straight on, never sought: the game as the player must show it.
class Straight {
  public:
    explicit Straight(const Replay& replay)
        : host_(replay.time),
          keys_(replay, true),
          platform_(host_),
          game_(platform_),
          runner_(game_),
          paced_(runner_, host_, platform_.keyboard()) {
        platform_.take_keys_from(&keys_);
    }
    void observe(GameObserver* o) { platform_.observe(o); }
    void to(Time t) {
        const auto advance = [this](Time at) { host_.advance_to(at); };
        for (;;) {
            const Wake w =
                run_on_virtual_clock_until(paced_, host_.now(), t, advance, [] { return false; });
            if (w.kind == Wake::Kind::frame || w.kind == Wake::Kind::time ||
                w.kind == Wake::Kind::ended)
                return;
            paced_.stop();
        }
    }
    const Framebuffer& screen() { return platform_.screen(); }
    const GameState& state() const { return game_.state; }
    bool over() const { return runner_.over(); }
    Time now() { return host_.now(); }
    SimHost& host() { return host_; }

  private:
    SimHost host_;
    ReplayKeys keys_;
    Platform platform_;
    Game game_;
    GameRunner runner_;
    PacedRunner<GameRunner> paced_;
};

// Counts the rally frames of the straight game.
struct FrameCount : GameObserver {
    void frame_ended(const GameState&, BallOutcome) override { ++frames; }
    std::uint64_t frames = 0;
};

bool same_state(const GameState& a, const GameState& b) {
    for (const FrameField& f : frame_fields)
        if (std::bit_cast<std::uint32_t>(a.*f.member) != std::bit_cast<std::uint32_t>(b.*f.member))
            return false;
    return a.player_x == b.player_x && a.computer_x == b.computer_x && a.serve_key == b.serve_key &&
           a.rally_key == b.rally_key && a.pause_key == b.pause_key &&
           a.delay_count == b.delay_count && a.sweep_frequency == b.sweep_frequency;
}

::testing::AssertionResult same_game(const ReplayPlayer& player, Straight& straight) {
    if (player.screen().pixels() != straight.screen().pixels())
        return ::testing::AssertionFailure() << "the screens differ";
    if (!same_state(player.state(), straight.state()))
        return ::testing::AssertionFailure() << "the states differ";
    if (player.ended() != straight.over())
        return ::testing::AssertionFailure() << "one has ended, the other not";
    return ::testing::AssertionSuccess();
}

// A trace written into memory.
class MemoryTrace {
  public:
    MemoryTrace() : file_(std::tmpfile()), writer_(file_) {}
    ~MemoryTrace() { std::fclose(file_); }
    MemoryTrace(const MemoryTrace&) = delete;
    MemoryTrace& operator=(const MemoryTrace&) = delete;
    TraceWriter& writer() { return writer_; }
    std::string text() {
        writer_.flush();
        std::string s(static_cast<std::size_t>(std::ftell(file_)), '\0');
        std::rewind(file_);
        s.resize(std::fread(s.data(), 1, s.size(), file_));
        return s;
    }

  private:
    std::FILE* file_;
    TraceWriter writer_;
};

class ReplayPlayerTest : public ::testing::Test {
  protected:
    // 90 s of play, made once.
    static const std::string& bytes() {
        static const std::string made = robust::scripted_replay(90, 7);
        return made;
    }
};

constexpr Time second = time_per_second;
constexpr Time ms = time_per_ms;

// Keyframes every 2 s, at most 8: a game of 90 s makes them thin out twice.
TEST_F(ReplayPlayerTest, RandomSeeksGiveTheGameOfStraightPlay) {
    const Replay replay = decoded(bytes());
    ReplayPlayer player(replay, nullptr, {2 * second, 8});
    std::mt19937_64 dice(20);
    std::vector<Time> moments;
    moments.reserve(70);
    for (int i = 0; i < 60; ++i)
        moments.push_back(static_cast<Time>(dice() % static_cast<std::uint64_t>(95 * second)));
    // Near moments that matter: just past the start, in the first rally frames, on a keyframe.
    moments.insert(moments.end(), {0, 1, ms, 2 * second, 2 * second + 1, 16 * second});
    for (const Time t : moments) {
        player.seek(t);
        EXPECT_LE(player.keyframes(), 8u);
        EXPECT_TRUE(player.sounds().empty()) << "a seek is silent";
    }
    EXPECT_TRUE(player.length_known());
    EXPECT_GT(player.keyframe_every(), 2 * second) << "90 s of keyframes every 2 s pass 8";

    // The game played straight to each moment, then the player sought there in another order.
    struct Reached {
        Time t, position;
        Framebuffer::Pixels screen;
        GameState state;
        std::uint64_t frames;
        bool over;
    };
    std::vector<Time> sorted = moments;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Reached> reached;
    Straight straight(replay);
    FrameCount count;
    straight.observe(&count);
    for (const Time t : sorted) {
        straight.to(t);
        reached.push_back({t, straight.over() ? straight.now() : t, straight.screen().pixels(),
                           straight.state(), count.frames, straight.over()});
    }
    std::shuffle(reached.begin(), reached.end(), dice);
    for (const Reached& r : reached) {
        player.seek(r.t);
        EXPECT_EQ(player.position(), r.position) << "at " << r.t;
        EXPECT_TRUE(player.screen().pixels() == r.screen) << "the screens differ at " << r.t;
        EXPECT_TRUE(same_state(player.state(), r.state)) << "the states differ at " << r.t;
        EXPECT_EQ(player.frames(), r.frames) << "at " << r.t;
        EXPECT_EQ(player.ended(), r.over) << "at " << r.t;
    }
}

TEST_F(ReplayPlayerTest, SeeksClampToTheGame) {
    const Replay replay = decoded(bytes());
    ReplayPlayer player(replay);
    Straight start(replay);
    start.to(0);
    player.seek(30 * second);
    player.seek(-5 * second);
    EXPECT_EQ(player.position(), 0);
    EXPECT_TRUE(same_game(player, start));

    EXPECT_FALSE(player.length_known());
    player.seek(std::numeric_limits<Time>::max());
    Straight end(replay);
    end.to(std::numeric_limits<Time>::max());
    ASSERT_TRUE(player.ended());
    EXPECT_TRUE(player.length_known());
    EXPECT_EQ(player.position(), end.now());
    EXPECT_EQ(player.length(), end.now());
    EXPECT_TRUE(same_game(player, end));
    player.play_to(player.length() + second);
    EXPECT_EQ(player.position(), player.length());
    EXPECT_TRUE(player.sounds().empty());
}

TEST_F(ReplayPlayerTest, FramesStepForwardAndBack) {
    const Replay replay = decoded(bytes());
    ReplayPlayer player(replay);
    // Into a rally: the first frames that close after 10 s of play.
    player.seek(10 * second);
    while (player.phase() != Phase::rally) player.frame_forward();
    std::vector<Time> closes;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t before = player.frames();
        player.frame_forward();
        EXPECT_EQ(player.frames(), before + 1);
        closes.push_back(player.position());
    }
    EXPECT_TRUE(std::is_sorted(closes.begin(), closes.end()));
    // Each step back lands where the step forward did, with the same game.
    for (int i = 3; i >= 0; --i) {
        player.frame_back();
        EXPECT_EQ(player.position(), closes[static_cast<std::size_t>(i)]);
        Straight straight(replay);
        straight.to(closes[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(same_game(player, straight)) << "back to frame close " << i;
    }
    // Between two closes, one step back is the last close.
    player.seek(closes[2] + 100);
    player.frame_back();
    EXPECT_EQ(player.position(), closes[2]);
    // No frame before the first: nowhere to go.
    player.seek(0);
    player.frame_back();
    EXPECT_EQ(player.position(), 0);
}

TEST_F(ReplayPlayerTest, TraceIsTheWholeGameOnceWhateverTheSeeks) {
    const Replay replay = decoded(bytes());
    MemoryTrace straight_trace;
    {
        Straight straight(replay);
        straight.observe(&straight_trace.writer());
        straight.to(std::numeric_limits<Time>::max());
    }
    MemoryTrace trace;
    ReplayPlayer player(replay, &trace.writer(), {2 * second, 8});
    player.play_to(5 * second);
    player.seek(40 * second);  // ahead of all played
    player.seek(3 * second);
    player.play_to(20 * second);  // over ground already traced
    player.frame_forward();
    player.frame_back();
    player.seek(60 * second);
    player.play_to(std::numeric_limits<Time>::max());
    ASSERT_TRUE(player.ended());
    EXPECT_EQ(trace.text(), straight_trace.text());
}

// What the speaker is told while played in pieces is what it is told in one straight run.
TEST_F(ReplayPlayerTest, SoundsAreThoseOfPlayNeverOfSeeks) {
    const Replay replay = decoded(bytes());
    std::vector<std::string> heard, expected;
    const auto text = [](bool cut, const Tone& t, Time at) {
        return cut ? "cut " + std::to_string(at)
                   : std::to_string(t.hz) + " " + std::to_string(t.start) + " " +
                         std::to_string(t.periods);
    };
    Straight straight(replay);
    straight.host().on_tone_queued = [&](const Tone& t) { expected.push_back(text(false, t, 0)); };
    straight.host().on_sound_stopped = [&](Time at) { expected.push_back(text(true, {}, at)); };
    straight.to(30 * second);

    ReplayPlayer player(replay);
    const auto take = [&] {
        for (const PlayedSound& s : player.sounds()) heard.push_back(text(s.cut, s.tone, s.at));
    };
    take();
    for (Time t = 0; t < 30 * second; t += 17 * ms) {
        player.play_to(std::min(t + 17 * ms, 30 * second));
        take();
    }
    EXPECT_EQ(heard, expected);
    EXPECT_FALSE(heard.empty());
    player.seek(0);
    EXPECT_TRUE(player.sounds().empty());
    player.seek(29 * second);
    EXPECT_TRUE(player.sounds().empty());
}

// A replay whose every moment is 0 and one whose last is the farthest a reader takes: the
// player neither loops nor waits, and its length is where the game ends.
TEST(ReplayPlayerEdges, ExtremeMomentsEndPromptly) {
    struct Case {
        const char* what;
        std::int64_t last_us;
    } const cases[] = {{"every read at 0", 0}, {"the last read 142 years on", replay_max_us}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ReplayRun> runs = {{KeyText{}, 1, 0, 0},
                                             {KeyText::character(27), 1, c.last_us, c.last_us}};
        const Replay replay = decoded(encode_replay({1, 2, 3, 4}, runs, ReplayEnd::at_read, 0));
        ReplayPlayer player(replay);
        EXPECT_EQ(player.length(), us_to_time(c.last_us));
        player.seek(std::numeric_limits<Time>::max());
        EXPECT_TRUE(player.ended());
        EXPECT_GE(player.length(), us_to_time(c.last_us));
    }
}

// Fifty million reads all due at once never wait: the front end's stop still ends the game
// within a few of them, and the player is at the game's end.
TEST(ReplayPlayerEdges, StopWhenEndsARunThatNeverWaits) {
    const std::vector<ReplayRun> runs = {{KeyText{}, 50'000'000, 0, 0}};
    const Replay replay = decoded(encode_replay({1, 2, 3, 4}, runs, ReplayEnd::at_read, 0));
    ReplayPlayer player(replay);
    int asked = 0;
    player.stop_when([&asked] { return ++asked >= 1000; });
    player.play_to(time_per_second);
    EXPECT_TRUE(player.ended());
    EXPECT_LT(asked, 1100);
    EXPECT_EQ(player.position(), player.length());
    EXPECT_TRUE(player.length_known());
}

}  // namespace
