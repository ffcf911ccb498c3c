// A recording never grows past what a reader accepts: at a limit the game ends as at the end of
// its input, and the replay it leaves plays back that same game. Replays at the extreme moments
// the reader accepts are played without overflow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "game.h"
#include "platform.h"
#include "recorder.h"
#include "replay_file.h"
#include "replay_keys.h"
#include "sim_host.h"
#include "trace.h"

using namespace volley;

namespace {

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

// The game of `keys` on the virtual clock, with its trace; recorded into `record` under `limits`
// when given.
std::string traced_game(SimHost& sim, KeySource& keys, std::FILE* record = nullptr,
                        const ReplayLimits& limits = {}) {
    std::FILE* out = std::tmpfile();
    if (!out) std::abort();
    {
        TraceWriter trace(out);
        Platform platform(sim);
        std::optional<Recorder> recorder;
        if (record)
            recorder.emplace(
                record, [&platform] { platform.end_input(); }, limits);
        ObserverFan fan;
        fan.add(&trace);
        if (recorder) fan.add(&*recorder);
        platform.take_keys_from(&keys);
        platform.observe(&fan);
        Game game(platform);
        GameRunner runner(game);
        trace.exit(run_on_virtual_clock(runner, sim, nullptr));
        if (recorder) {
            EXPECT_TRUE(recorder->finish());
        }
    }
    std::string text = read_all(out);
    std::fclose(out);
    return text;
}

struct KeysGame {
    std::string trace;
    std::string replay;  // the recording, when made
};

// The game that `keys` give, recorded under `limits` when asked.
KeysGame play_keys(const std::string& keys, const ReplayLimits* limits) {
    std::FILE* in = fmemopen(const_cast<char*>(keys.data()), keys.size(), "rb");
    SimHost sim({12, 0, 0, 0});
    ByteKeys bytes(in, nullptr);
    KeysGame g;
    if (!limits) {
        g.trace = traced_game(sim, bytes);
    } else {
        std::FILE* out = std::tmpfile();
        g.trace = traced_game(sim, bytes, out, *limits);
        g.replay = read_all(out);
        std::fclose(out);  // the recorder flushes it; closing stays the caller's
    }
    std::fclose(in);
    return g;
}

}  // namespace

TEST(ReplayLimits, AFullRecordingEndsTheGameAsTheEndOfInputAndReadsBack) {
    // A rally with a key at every frame, most different from the one before: a record a read.
    std::string keys = "a ";
    for (int i = 0; i < 3000; ++i) keys += "qa."[i % 3];
    const struct {
        const char* what;
        ReplayLimits limits;
    } cases[] = {
        {"by size", {600, replay_max_reads, replay_max_us}},
        {"by reads", {replay_max_bytes, 700, replay_max_us}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KeysGame recorded = play_keys(keys, &c.limits);
        EXPECT_LE(recorded.replay.size(), c.limits.bytes);
        Replay r;
        std::string problem;
        ASSERT_TRUE(decode_replay(recorded.replay, r, problem, c.limits)) << problem;
        EXPECT_LE(r.reads(), c.limits.reads);
        EXPECT_EQ(r.end, ReplayEnd::at_read);
        // Not stopped early: no room was left for one more read.
        const std::uint64_t worst_read =
            ReplayEncoder::largest_run + ReplayEncoder::largest_read + ReplayEncoder::largest_end;
        EXPECT_TRUE(recorded.replay.size() + worst_read > c.limits.bytes ||
                    r.reads() == c.limits.reads)
            << recorded.replay.size() << " bytes, " << r.reads() << " reads";

        // The game of the keys that were read, and the replay, are the recorded game.
        EXPECT_EQ(play_keys(keys.substr(0, r.reads()), nullptr).trace, recorded.trace);
        SimHost viewer({0, 0, 0, 0});
        ReplayKeys player(r, false);
        EXPECT_EQ(traced_game(viewer, player), recorded.trace);
        EXPECT_TRUE(player.exhausted());
    }
}

// The serve's key due at the latest moment a file may hold, played paced on a clock that has
// already run for fifty years.
TEST(ReplayLimits, TheLatestMomentIsPlayedWithoutOverflow) {
    const std::string file = encode_replay(
        {}, {{KeyText{}, 1, 0, 0}, {KeyText::character(' '), 1, replay_max_us, replay_max_us}},
        ReplayEnd::at_read, 0);
    Replay r;
    std::string problem;
    ASSERT_TRUE(decode_replay(file, r, problem)) << problem;
    SimHost viewer({0, 0, 0, 0});
    const Time fifty_years = Time{50} * 365 * 24 * 3600 * time_per_second;
    viewer.advance_to(fifty_years);
    ReplayKeys player(r, true);
    traced_game(viewer, player);
    EXPECT_TRUE(player.exhausted());
    EXPECT_GE(viewer.now(), fifty_years + us_to_time(replay_max_us));
}
