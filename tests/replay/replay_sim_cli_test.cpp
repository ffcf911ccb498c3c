// volley-sim's --record and --replay: a replay gives the same trace, screen and sound as the run
// that recorded it; a bad replay is refused with one line and status 2 before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "sim_run.h"

#ifndef VOLLEY_KEYS_DIR
#error "VOLLEY_KEYS_DIR must name the folder of key files"
#endif

using namespace volley::test;

namespace {

// Plays a real game once and leaves game.vrp, a.png, a.wav and run_sim's trace.jsonl in dir, so
// dir must outlive each use of the returned path. The time of day is fixed.
std::string record_point(const ScratchDir& dir) {
    // The macro must be a string literal, since it is joined to the file name at compile time.
    const std::string keys = read_file(VOLLEY_KEYS_DIR "/player_point.keys") + "x q\x1b";
    const SimResult r =
        run_sim(keys, {"--record", "@game.vrp", "--screenshot", "@a.png", "--wav", "@a.wav"}, &dir,
                "12:34:56.78");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void; the
    // path is returned even when the run failed.
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path("game.vrp");
}

}  // namespace

TEST(ReplaySim, ReplayGivesTheSameTraceScreenAndSound) {
    const ScratchDir dir;
    const std::string replay = record_point(dir);
    // The replay writes under b names, so the recording's own files stay intact to compare with.
    const SimResult r =
        run_sim_args({"--replay", replay, "--trace", dir.path("b.jsonl"), "--screenshot",
                      dir.path("b.png"), "--wav", dir.path("b.wav"), "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = read_file(dir.path("trace.jsonl"));
    // Two equal traces would prove little if no point had been played, so the recording must hold
    // one.
    EXPECT_NE(trace.find("player_scores"), std::string::npos);
    EXPECT_EQ(read_file(dir.path("b.jsonl")), trace);
    EXPECT_EQ(read_file(dir.path("b.png")), read_file(dir.path("a.png")));
    EXPECT_EQ(read_file(dir.path("b.wav")), read_file(dir.path("a.wav")));

    // Without --quiet here, as the closing summary on standard output is what gets checked.
    // Stopping early still counts as success.
    const SimResult stopped = run_sim_args({"--replay", replay, "--max-frames", "10"});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_NE(stopped.out.find("10 rally frames"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.out.find("stopped by --max-frames"), std::string::npos) << stopped.out;
}

TEST(ReplaySim, RefusesABadReplayBeforeWritingAnything) {
    const ScratchDir dir;
    const std::string good = read_file(record_point(dir));
    std::string newer = good, damaged = good;
    // Byte 8 holds the version. No checksum is recomputed, yet the message expected is the one
    // about the version, so that has to be reported ahead of a mismatch.
    newer[8] = 9;
    // Flipping one bit always changes the byte and keeps the length, so the end marker stays and
    // the checksum alone gives the damage away.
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
        // Output names grow from the case's own name, as in cut.vrp.jsonl and cut.vrp.jsonl.vrp,
        // so no case can see another's files.
        const std::string trace = path + ".jsonl";
        const SimResult r =
            run_sim_args({"--replay", path, "--trace", trace, "--record", trace + ".vrp"});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "volley-sim: " + path + " " + c.problem + "\n");
        EXPECT_EQ(r.out, "");
        // Opening an ifstream never creates the file, so the check itself leaves nothing behind.
        EXPECT_FALSE(std::ifstream(trace).good()) << "a trace was written for " << c.name;
        EXPECT_FALSE(std::ifstream(trace + ".vrp").good())
            << "a recording was begun for " << c.name;
    }
    const SimResult missing = run_sim_args({"--replay", dir.path("none.vrp")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "volley-sim: cannot read replay " + dir.path("none.vrp") +
                               ": No such file or directory\n");
}

// r.vrp is never made: the clash of options must be reported before the replay is opened, or the
// error would be about reading it.
TEST(ReplaySim, ReplayTakesNoKeysOrTime) {
    const std::string line =
        "volley-sim: --replay brings its own keys and time of day: leave out --keys and --time\n";
    // Covers both orders and both spellings, --replay FILE and --replay=FILE. The first element
    // names its type because the loop cannot deduce one from bare braces.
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

// --to without --video stops the replay there: its state is the trace's frame of that moment in
// a rally, its screen that of a game stopped there, and past the end it is the end's.
TEST(ReplaySim, ToStopsTheReplayWhereItsStateIsTheTracesFrame) {
    const ScratchDir dir;
    const std::string replay = record_point(dir);
    // One full replay supplies both references: the trace for the stops inside a rally and
    // end.json for the stop past the end.
    const SimResult whole = run_sim_args({"--replay", replay, "--trace", dir.path("t.jsonl"),
                                          "--state", dir.path("end.json"), "--quiet"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<nlohmann::json> frames;
    std::ifstream trace(dir.path("t.jsonl"));
    for (std::string line; std::getline(trace, line);) {
        nlohmann::json e = nlohmann::json::parse(line);
        // Other events are dropped, so frames[i] is rally frame i + 1 of the whole game, across
        // its points.
        if (e["ev"] == "frame") frames.push_back(e);
    }
    ASSERT_GT(frames.size(), 3000u);
    for (const char* to : {"0.5", "2", "3.25"}) {
        SCOPED_TRACE(to);
        const SimResult r = run_sim_args({"--replay", replay, "--to", to, "--state",
                                          dir.path("s.json"), "--screenshot", dir.path("s.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("(stopped by --to)"), std::string::npos) << r.out;
        const nlohmann::json s = nlohmann::json::parse(read_file(dir.path("s.json")));
        ASSERT_EQ(s["phase"], "rally");
        // The state counts frames from 1, so a count of 120 is compared with frames[119]. Zero
        // would wrap round to a huge index, hence the ASSERTs before the lookup.
        const std::size_t n = s["frames"].get<std::size_t>();
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, frames.size());
        const nlohmann::json& f = frames[n - 1];
        // Walks the state's fields, so extras in the trace go unchecked. A const json needs the
        // key to exist: a field added to the state must be in the trace's frame too, or be skipped
        // here.
        for (const auto& [key, value] : s.items()) {
            if (key == "phase" || key == "frames") continue;
            EXPECT_EQ(value, f[key == "rally_key" ? "key" : key]) << key;
        }
        EXPECT_FALSE(read_file(dir.path("s.png")).empty());
    }
    // Past the end: the game's end, as the whole run leaves it.
    const SimResult past = run_sim_args(
        {"--replay", replay, "--to", "100000", "--state", dir.path("past.json"), "--quiet"});
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(read_file(dir.path("past.json")), read_file(dir.path("end.json")));
    // Makes the comparison above mean something: the reference itself must come from a finished
    // game.
    EXPECT_EQ(nlohmann::json::parse(read_file(dir.path("end.json")))["phase"], "ended");

    // Refusals, one line each, no file written: a cut replay is refused as without --to.
    const std::string cut = dir.path("cut.vrp");
    const std::string whole_file = read_file(replay);
    write_file(cut, whole_file.substr(0, whole_file.size() - 5));
    // Here words is just a part of the message, unlike the exact lines compared in the tests
    // above. The --state case names the replay itself as the output.
    const struct {
        std::vector<std::string> args;
        const char* words;
    } refusals[] = {
        {{"--to", "2"}, "it needs --replay"},
        {{"--replay", replay, "--to", "2", "--trace", dir.path("x")}, "not --trace"},
        {{"--replay", replay, "--to", "2", "--wav", dir.path("x")}, "not --trace, --record, --wav"},
        {{"--replay", replay, "--from", "1"}, "--from cuts the video"},
        {{"--replay", replay, "--to", "-2"}, "--to takes seconds of play"},
        {{"--replay", replay, "--to", "2", "--state", replay}, "--state"},
        {{"--replay", cut, "--to", "2", "--state", dir.path("x")}, "is truncated"},
    };
    for (const auto& c : refusals) {
        const SimResult r = run_sim_args(c.args);
        EXPECT_EQ(r.status, 2) << c.words;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // Exactly one newline means one line of error, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share the name x, so a file wrongly written by one would fail the later ones
        // as well; the first failure is the one to look at.
        EXPECT_FALSE(std::ifstream(dir.path("x")).good());
    }
}
