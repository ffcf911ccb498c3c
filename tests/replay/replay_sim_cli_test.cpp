// volley-sim's --record and --replay: a replay gives the same trace, screen and sound as the run
// that recorded it; a bad replay is refused with one line and status 2 before anything is written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim_run.h"

#ifndef VOLLEY_KEYS_DIR
#error "VOLLEY_KEYS_DIR must name the folder of key files"
#endif

using namespace volley::test;

namespace {

std::string record_point(const ScratchDir& dir) {
    const std::string keys = read_file(VOLLEY_KEYS_DIR "/player_point.keys") + "x q\x1b";
    const SimResult r =
        run_sim(keys, {"--record", "@game.vrp", "--screenshot", "@a.png", "--wav", "@a.wav"}, &dir,
                "12:34:56.78");
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path("game.vrp");
}

}  // namespace

TEST(ReplaySim, ReplayGivesTheSameTraceScreenAndSound) {
    const ScratchDir dir;
    const std::string replay = record_point(dir);
    const SimResult r =
        run_sim_args({"--replay", replay, "--trace", dir.path("b.jsonl"), "--screenshot",
                      dir.path("b.png"), "--wav", dir.path("b.wav"), "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = read_file(dir.path("trace.jsonl"));
    EXPECT_NE(trace.find("player_scores"), std::string::npos);
    EXPECT_EQ(read_file(dir.path("b.jsonl")), trace);
    EXPECT_EQ(read_file(dir.path("b.png")), read_file(dir.path("a.png")));
    EXPECT_EQ(read_file(dir.path("b.wav")), read_file(dir.path("a.wav")));

    const SimResult stopped = run_sim_args({"--replay", replay, "--max-frames", "10"});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_NE(stopped.out.find("10 rally frames"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("stopped by --max-frames"), std::string::npos) << stopped.out;
}

TEST(ReplaySim, RefusesABadReplayBeforeWritingAnything) {
    const ScratchDir dir;
    const std::string good = read_file(record_point(dir));
    std::string newer = good, damaged = good;
    newer[8] = 9;
    damaged[good.size() / 2] ^= 0x20;
    const struct {
        const char* name;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"keys.vrp", "a q\x1b", "is not a Volley replay"},
        {"cut.vrp", good.substr(0, good.size() - 5), "is truncated (its end marker is missing)"},
        {"damaged.vrp", damaged, "is corrupt (checksum mismatch)"},
        {"newer.vrp", newer, "is a replay of version 9; this program reads version 1"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path(c.name);
        write_file(path, c.bytes);
        const std::string trace = path + ".jsonl";
        const SimResult r =
            run_sim_args({"--replay", path, "--trace", trace, "--record", trace + ".vrp"});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "volley-sim: " + path + " " + c.problem + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::ifstream(trace).good()) << "a trace was written for " << c.name;
        EXPECT_FALSE(std::ifstream(trace + ".vrp").good())
            << "a recording was begun for " << c.name;
    }
    const SimResult missing = run_sim_args({"--replay", dir.path("none.vrp")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "volley-sim: cannot read replay " + dir.path("none.vrp") +
                               ": No such file or directory\n");
}

TEST(ReplaySim, ReplayTakesNoKeysOrTime) {
    const std::string line =
        "volley-sim: --replay brings its own keys and time of day: leave out --keys and --time\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--replay", "r.vrp", "--keys", "k"},
          {"--time", "10:00:00", "--replay=r.vrp"}}) {
        const SimResult r = run_sim_args(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, line);
    }
    for (const char* option : {"--replay", "--record"}) {
        const SimResult r = run_sim_args({option});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("volley-sim: option ") + option + " needs a value\n");
    }
}
