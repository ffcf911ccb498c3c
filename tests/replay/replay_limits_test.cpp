// A recording never grows past what a reader accepts: at a limit the game ends as at the end of
// its input, and the replay it leaves plays back that same game. Replays at the extreme moments
// the reader accepts are played without overflow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game.h"
#include "platform.h"
#include "recording_host.h"
#include "replay_file.h"
#include "replay_host.h"
#include "sim_host.h"
#include "trace.h"

using namespace volley;

namespace {

// The game on `host` (which reaches `sim`), with its trace.
std::string traced_game(Host& host, SimHost& sim) {
    std::FILE* out = std::tmpfile();
    if (!out) std::abort();
    {
        TraceWriter trace(out);
        sim.on_tone_requested = [&](int hz, float ticks) { trace.tone_requested(hz, ticks); };
        Platform platform(host);
        Game game(platform, &trace);
        trace.exit(run_game(game));
        sim.on_tone_requested = nullptr;
    }
    std::rewind(out);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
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
    SimHost sim({12, 0, 0, 0}, in);
    KeysGame g;
    if (!limits) {
        g.trace = traced_game(sim, sim);
    } else {
        std::FILE* out = std::tmpfile();
        RecordingHost recorder(sim, out, *limits);
        std::FILE* copy = fdopen(dup(fileno(out)), "rb");
        g.trace = traced_game(recorder, sim);
        EXPECT_TRUE(recorder.finish());
        std::rewind(copy);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, copy)) > 0;)
            g.replay.append(buf, n);
        std::fclose(copy);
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
        SimHost viewer({0, 0, 0, 0}, nullptr);
        ReplayHost player(viewer, r, false);
        EXPECT_EQ(traced_game(player, viewer), recorded.trace);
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
    SimHost viewer({0, 0, 0, 0}, nullptr);
    const Time fifty_years = Time{50} * 365 * 24 * 3600 * time_per_second;
    viewer.wait_until(fifty_years);
    ReplayHost player(viewer, r, true);
    traced_game(player, viewer);
    EXPECT_TRUE(player.exhausted());
    EXPECT_GE(viewer.now(), fifty_years + us_to_time(replay_max_us));
}
