// The law for a stepped game: its replay plays in volley-sim to the very trace that volley-sim
// gives on the same keys, its recording is volley-sim's own, and games on many threads at once
// are the games played one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim_run.h"
#include "volley/volley.h"

#ifndef VOLLEY_KEYS_DIR
#error "VOLLEY_KEYS_DIR must name the folder of key files"
#endif

using namespace volley::test;

namespace {

using Text = std::vector<std::uint8_t>;  // one key text: empty, a byte, or 0 and a scan code

// One step's outcome, held as copies, because play frees the game before the tests look at any of
// this.
struct Step {
    volley_step_result result;
    volley_state state;
    std::vector<volley_tone> tones;
};

// Copies the game's tones out of the range volley_tones gives. The braces pick the vector's
// iterator-pair constructor, as a pointer is no volley_tone, so a count of zero gives an empty
// vector.
std::vector<volley_tone> tones_of(const volley_game* g) {
    std::size_t count = 0;
    const volley_tone* t = volley_tones(g, &count);
    return {t, t + count};
}

// A game stepped through the texts until they run out or it ends.
struct Stepped {
    std::vector<volley_tone> first_tones;  // before the first read
    // The game's time right after it is made, which is the read time the first step's carried
    // tones are judged against.
    std::int64_t first_read = 0;
    std::vector<Step> steps;
    // The recording's raw bytes, in a string so that they compare directly with read_file's
    // result.
    std::string replay;
    bool ended = false;
    int exit_status = 0;
};

// Feeds one text to one step, asking before each whether the game has ended, so steps can be
// shorter than texts. A call that fails throws, which gtest reports as a failure of the running
// test.
Stepped play(const std::string& time, const std::vector<Text>& texts) {
    Stepped out;
    volley_game* g = nullptr;
    if (volley_new(time.c_str(), &g) != VOLLEY_OK) throw std::runtime_error("no game");
    out.first_tones = tones_of(g);
    out.first_read = volley_time(g);
    for (const Text& t : texts) {
        if (volley_ended(g)) break;
        Step s{};
        if (volley_step(g, t.data(), t.size(), &s.result) != VOLLEY_OK)
            throw std::runtime_error(volley_message(g));
        volley_get_state(g, &s.state);
        s.tones = tones_of(g);
        out.steps.push_back(std::move(s));
    }
    // The size is asked for first with no buffer, then the string is grown to it and filled by the
    // second call. That second call's status is the one checked.
    std::size_t size = 0;
    volley_replay_bytes(g, nullptr, 0, &size);
    out.replay.resize(size);
    if (volley_replay_bytes(g, reinterpret_cast<std::uint8_t*>(out.replay.data()), size, &size) !=
        VOLLEY_OK)
        throw std::runtime_error(volley_message(g));
    // These are read while the game still exists; after volley_free nothing may be asked of it.
    out.ended = volley_ended(g) != 0;
    out.exit_status = volley_exit_status(g);
    volley_free(g);
    return out;
}

// Makes one text of exactly one byte for each key, so it can give neither an empty text nor a scan
// code pair. The cast keeps bytes above 127 as they are where char is signed: -1 becomes 255. No
// keys give no texts, and then play takes no step.
std::vector<Text> bytes_as_texts(const std::string& keys) {
    std::vector<Text> texts;
    for (const char c : keys) texts.push_back({static_cast<std::uint8_t>(c)});
    return texts;
}

// Keys a player might type: moves, other characters, the serve, and now and then the quit at a
// winner's pause.
std::string random_keys(unsigned seed, std::size_t count) {
    // Repeats are weights: of the 14 characters four are dots, so a dot is drawn 4 times in 14.
    static const char alphabet[] = "....qqaaQA  z\x1f";
    std::mt19937 rng(seed);
    // These two keys come before the random ones, so the result is count + 2 long: 30002 keys for
    // random_1.
    std::string keys = "a ";
    // Both ends are inclusive and sizeof counts the closing zero: 15 - 2 = 13 is the index of the
    // last real character.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    for (std::size_t i = 0; i < count; ++i) {
        char c = alphabet[pick(rng)];
        // The second draw happens only for this character, and 7 times in 8 turns it into a dot.
        // It is left about once in 14 * 8 = 112 keys, some 270 times in 30000.
        if (c == '\x1f' && rng() % 8) c = '.';  // a rare quit
        keys += c;
    }
    return keys;
}

struct KeyCase {
    const char* name;
    std::string time;
    std::string keys;
};

// The fixed cases come from key files, whose paths are joined by the compiler, so VOLLEY_KEYS_DIR
// must be a string literal. The last case takes no step at all and so compares the recordings of a
// game that read no key.
std::vector<KeyCase> key_cases() {
    return {
        {"player_point", "10:00:00.00", read_file(VOLLEY_KEYS_DIR "/player_point.keys")},
        {"double_hit", "13:50:42.14", read_file(VOLLEY_KEYS_DIR "/double_hit.keys")},
        {"random_1", "07:30:15.50", random_keys(1, 30000)},
        {"random_2", "22:01:59.99", random_keys(2, 60000)},
        {"escape_at_once", "10:00:00.00", "\x1b..."},
        {"no_keys", "10:00:00.00", ""},
    };
}

// Two directions are held for each case: volley-sim and the library play the same keys and must
// record the same bytes, then volley-sim replays the library's recording and must write the trace
// it wrote from the keys. A failed ASSERT ends the test, so the cases after it don't run.
TEST(SteppedGame, ReplayPlaysToVolleySimsTraceAndIsItsRecording) {
    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string keys = dir.path("keys");
        write_file(keys, c.keys);
        const SimResult sim =
            run_sim_args({"--time", c.time, "--keys", keys, "--trace", dir.path("sim.jsonl"),
                          "--record", dir.path("sim.vrp"), "--quiet"});
        ASSERT_EQ(sim.status, 0) << sim.err;

        const Stepped stepped = play(c.time, bytes_as_texts(c.keys));
        // A failure's message keeps the folder, for the files to be compared.
        EXPECT_EQ(stepped.replay, read_file(dir.path("sim.vrp")))
            << "the recordings differ: see " << dir.keep();

        const std::string replay = dir.path("stepped.vrp");
        write_file(replay, stepped.replay);
        const SimResult again =
            run_sim_args({"--replay", replay, "--trace", dir.path("stepped.jsonl"), "--quiet"});
        ASSERT_EQ(again.status, 0) << again.err;
        const std::string want = read_file(dir.path("sim.jsonl"));
        // Two empty traces would compare equal and prove nothing.
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(want == read_file(dir.path("stepped.jsonl")))
            << "the traces differ: see " << dir.keep();
    }
}

// Draws from 13 entries where repeats are weights: an empty text comes 3 times in 13, 'q', 'a' and
// the space 2 in 13 each. Three fixed texts lead, so the result is count + 3 long. Taking the
// remainder of mt19937's output, not a library distribution, gives the same texts for a seed on
// any standard library.
std::vector<Text> random_texts(unsigned seed, std::size_t count) {
    const std::vector<Text> alphabet = {{},      {},      {},     {'.'}, {'q'}, {'a'}, {' '},
                                        {0, 72}, {0, 80}, {0, 0}, {'q'}, {'a'}, {' '}};
    std::mt19937 rng(seed);
    std::vector<Text> texts = {{'q'}, {}, {' '}};
    for (std::size_t i = 0; i < count; ++i) texts.push_back(alphabet[rng() % alphabet.size()]);
    return texts;
}

// Gives the trace's word for an outcome, which names a point by where the ball went: the player's
// point is out_right. With no default, compilers that warn on switches can point out an enumerator
// added later; a value outside the enum falls through to "none".
const char* outcome_name(volley_outcome o) {
    switch (o) {
        case VOLLEY_OUTCOME_IN_COURT:
            return "in_court";
        case VOLLEY_OUTCOME_PLAYER_POINT:
            return "out_right";
        case VOLLEY_OUTCOME_COMPUTER_POINT:
            return "out_left";
        case VOLLEY_OUTCOME_NONE:
            break;
    }
    return "none";
}

// Exact equality on the three fields: a carried tone must come back unchanged, its start included.
bool same_tone(const volley_tone& a, const volley_tone& b) {
    return a.hz == b.hz && a.start == b.start && a.end == b.end;
}

// Empty texts only a replay can give: each step's frames, outcomes, states and tones are held
// against the trace of volley-sim playing the stepped game's replay. A step's tones are the
// step before's that still sound at its read, then its own, and no others however long the game:
// in order, the step's own are the trace's tones.
TEST(SteppedGame, StepsWithEmptyTextsMatchTheTraceOfTheirReplay) {
    for (const unsigned seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        const ScratchDir dir;
        const Stepped stepped = play("16:20:00.00", random_texts(seed, 40000));
        const std::string replay = dir.path("stepped.vrp");
        write_file(replay, stepped.replay);
        const SimResult sim =
            run_sim_args({"--replay", replay, "--trace", dir.path("t.jsonl"), "--quiet"});
        ASSERT_EQ(sim.status, 0) << sim.err;
        std::vector<Event> frames, tones;
        // Filled in file order, which the comparisons below rely on.
        std::vector<std::string> trace_phases, frame_keys;
        {
            std::ifstream in(dir.path("t.jsonl"));
            for (std::string line; std::getline(in, line);) {
                Event e{nlohmann::json::parse(line)};
                if (e.ev() == "frame") frames.push_back(e);
                if (e.ev() == "tone") tones.push_back(e);
                if (e.ev() == "phase") trace_phases.push_back(e.at("name"));
                // Only the first frame's line is parsed again. The plain json type sorts an
                // object's keys, so their order in the file is seen only through ordered_json.
                if (e.ev() == "frame" && frame_keys.empty()) {
                    const auto in_order = nlohmann::ordered_json::parse(line);
                    for (const auto& item : in_order.items()) frame_keys.push_back(item.key());
                }
            }
        }
        // The frame's keys in the trace's order are the library's frame fields, between the
        // frame's number and key and its outcome.
        std::size_t field_count = 0;
        const volley_field* fields = volley_frame_fields(&field_count);
        std::vector<std::string> want_keys = {"ev", "n", "key"};
        for (std::size_t i = 0; i < field_count; ++i) want_keys.emplace_back(fields[i].name);
        want_keys.emplace_back("outcome");
        EXPECT_EQ(frame_keys, want_keys);
        std::size_t frame = 0;
        // Tones counted by frame number, once from the steps and once from the trace.
        std::map<std::int64_t, int> lib_tones, trace_tones;
        std::vector<int> lib_hz;
        lib_hz.reserve(stepped.first_tones.size());
        for (const volley_tone& t : stepped.first_tones) lib_hz.push_back(t.hz);
        // Points into stepped, which isn't changed during the walk, so the pointer stays good from
        // step to step.
        const std::vector<volley_tone>* before = &stepped.first_tones;
        std::int64_t read_at = stepped.first_read;
        int points = 0;
        std::vector<std::string> step_phases;  // where the steps waited, as the trace names them
        for (const Step& s : stepped.steps) {
            const char* name = volley_phase_name(s.result.phase);
            ASSERT_NE(name, nullptr);
            // Only these four phases are compared with the trace. Steps waiting in the same phase
            // in a row count once: serve, serve, rally, rally becomes serve, rally. A phase
            // outside the four between two equal ones doesn't split them.
            const bool traced = s.result.phase == VOLLEY_PHASE_SERVE ||
                                s.result.phase == VOLLEY_PHASE_RALLY ||
                                s.result.phase == VOLLEY_PHASE_PLAYER_SCORES ||
                                s.result.phase == VOLLEY_PHASE_COMPUTER_SCORES;
            if (traced && (step_phases.empty() || step_phases.back() != name))
                step_phases.emplace_back(name);
            // The walk below moves on by one trace frame at most per step, so a step of two frames
            // would put it out of line.
            ASSERT_LE(s.result.frames, 1u);
            // Must hold before the subtraction below, which is unsigned and would wrap to a huge
            // count.
            ASSERT_GE(s.tones.size(), s.result.tones);
            // The carried tones come first in the list: with 5 tones of which 2 are the step's
            // own, the first 3 are carried.
            const std::size_t still = s.tones.size() - s.result.tones;
            ASSERT_LE(still, 3u) << "the speaker queues at most a tone behind the one sounding";
            // Here read_at is still the time of the step before. With read_at 100, tones ending at
            // 90 and 100 are dropped and one ending at 130 is carried.
            std::vector<volley_tone> sounding;  // no stop in these games cuts one
            for (const volley_tone& t : *before)
                if (t.end > read_at) sounding.push_back(t);
            ASSERT_EQ(still, sounding.size()) << "at " << read_at;
            for (std::size_t i = 0; i < still; ++i)
                ASSERT_TRUE(same_tone(s.tones[i], sounding[i])) << "at " << read_at;
            // Starts past the carried tones, which were added at the step that made them, so no
            // tone is listed twice.
            for (std::size_t i = still; i < s.tones.size(); ++i) lib_hz.push_back(s.tones[i].hz);
            // Moved on only after the checks above; any earlier and the step would be compared
            // with itself.
            before = &s.tones;
            read_at = s.result.time;
            // frame hasn't moved on yet, so the step's own frame is added: after 7 frames, the
            // tones of a step that gives a frame go to frame 8, those of a step without one to
            // frame 7.
            lib_tones[static_cast<std::int64_t>(frame + s.result.frames)] +=
                static_cast<int>(s.result.tones);
            // A step without a frame has no line in the trace to compare its state with, but its
            // tones and phase have been counted above.
            if (s.result.frames == 0) continue;
            ASSERT_LT(frame, frames.size());
            // After this, frame is the number of the frame in hand counted from 1, as the messages
            // show it.
            const Event& f = frames[frame++];
            ASSERT_EQ(f.at("outcome"), outcome_name(s.result.outcome)) << "frame " << frame;
            points += s.result.outcome != VOLLEY_OUTCOME_IN_COURT;
            // Each field read where the library says it lies, within the range it gives.
            for (std::size_t i = 0; i < field_count; ++i) {
                // The offset is in bytes from the start of volley_state, and memcpy reads the
                // float without aliasing or alignment trouble. The comparison with the trace is
                // exact, with no tolerance.
                const volley_field& field = fields[i];
                float value = 0;
                std::memcpy(&value, reinterpret_cast<const char*>(&s.state) + field.offset,
                            sizeof value);
                ASSERT_EQ(f.f32(field.name), value) << field.name << " at frame " << frame;
                ASSERT_GE(value, field.low) << field.name << " at frame " << frame;
                ASSERT_LE(value, field.high) << field.name << " at frame " << frame;
            }
        }
        // The walk catches a trace with too few frames; this catches one with frames left over.
        EXPECT_EQ(frame, frames.size());
        EXPECT_GT(points, 1) << "a fixture that plays more than one point";
        EXPECT_EQ(step_phases, trace_phases);
        std::vector<int> trace_hz;
        trace_hz.reserve(tones.size());
        for (const Event& t : tones) trace_hz.push_back(static_cast<int>(t.num("hz")));
        EXPECT_EQ(lib_hz, trace_hz);
        for (const Event& t : tones) ++trace_tones[static_cast<std::int64_t>(t.num("frame"))];
        // The sum above makes an entry even for a step without tones, while trace_tones has only
        // frames that have one. So {5: 0, 6: 2} must become {6: 2} before the maps can be equal.
        // erase gives the next iterator, as the erased one is no longer valid.
        for (auto it = lib_tones.begin(); it != lib_tones.end();)
            it = it->second == 0 ? lib_tones.erase(it) : std::next(it);
        EXPECT_EQ(lib_tones, trace_tones);
    }
}

// What a run gives, to compare runs made on different threads.
struct Outcome {
    std::string replay;
    std::vector<volley_step_result> results;
    std::vector<std::uint8_t> screen;
    // The sizes are compared first, so o.results[i] is in range in the loop. The step results are
    // compared field by field, which leaves padding bytes out of it.
    bool operator==(const Outcome& o) const {
        if (replay != o.replay || screen != o.screen || results.size() != o.results.size())
            return false;
        for (std::size_t i = 0; i < results.size(); ++i) {
            const volley_step_result &a = results[i], &b = o.results[i];
            if (a.phase != b.phase || a.outcome != b.outcome || a.frames != b.frames ||
                a.tones != b.tones || a.ended != b.ended || a.time != b.time)
                return false;
        }
        return true;
    }
};

// Everything the run does follows from the seed: the texts, the hour (seed 3 starts at
// 03:00:00.00) and the places of the detours. So two runs of one seed can differ only by something
// outside the run.
Outcome run_with_detours(unsigned seed) {
    const std::vector<Text> texts = random_texts(seed, 20000);
    const std::string time = "0" + std::to_string(seed % 10) + ":00:00.00";
    volley_game* g = nullptr;
    volley_new(time.c_str(), &g);
    volley_snapshot* snap = nullptr;
    Outcome out;
    for (std::size_t i = 0; i < texts.size() && !volley_ended(g); ++i) {
        volley_step_result r{};
        volley_step(g, texts[i].data(), texts[i].size(), &r);
        out.results.push_back(r);
        // With 20003 texts this is true at steps 100, 5100, 10100 and 15100, if the game lasts
        // that long.
        if (i % 5000 == 100) {  // a save, a detour and a restore on the way
            // The snapshot of the save before is freed before its pointer is overwritten; the last
            // one is freed after the loop.
            volley_snapshot_free(snap);
            volley_save(g, &snap);
            // The detour plays 200 texts from another place, wrapping at the end: from step 100 it
            // plays texts 700 to 899. Its results aren't kept, so out.results holds only the main
            // line's steps.
            for (std::size_t k = 0; k < 200; ++k) {
                const Text& t = texts[(i * 7 + k) % texts.size()];
                volley_step(g, t.data(), t.size(), nullptr);
            }
            volley_restore(g, snap);
        }
    }
    std::size_t size = 0;
    volley_replay_bytes(g, nullptr, 0, &size);
    out.replay.resize(size);
    volley_replay_bytes(g, reinterpret_cast<std::uint8_t*>(out.replay.data()), size, &size);
    // The screen belongs to the game, so it is copied before volley_free.
    const std::uint8_t* screen = volley_screen(g);
    out.screen.assign(screen, screen + VOLLEY_SCREEN_WIDTH * VOLLEY_SCREEN_HEIGHT);
    volley_snapshot_free(snap);
    volley_free(g);
    return out;
}

TEST(SteppedGame, GamesOnManyThreadsAtOnceAreTheGamesOneByOne) {
    constexpr unsigned games = 8;
    // Sized before any thread starts, so each thread writes an element of its own and the vector
    // never moves.
    std::vector<Outcome> alone(games), together(games);
    for (unsigned i = 0; i < games; ++i) alone[i] = run_with_detours(i);
    std::vector<std::thread> threads;
    threads.reserve(games);
    // The lambda takes i by value, since the loop changes it while the threads run.
    for (unsigned i = 0; i < games; ++i)
        threads.emplace_back([&together, i] { together[i] = run_with_detours(i); });
    for (std::thread& t : threads) t.join();
    for (unsigned i = 0; i < games; ++i) EXPECT_TRUE(alone[i] == together[i]) << "game " << i;
    // Shows that the comparison can tell two games apart, so that the equalities above mean
    // something.
    EXPECT_FALSE(alone[0] == alone[1]) << "different games";
}

// Asks for the size, then fills a string of that size, as play does.
std::string replay_of(const volley_game* g) {
    std::size_t size = 0;
    volley_replay_bytes(g, nullptr, 0, &size);
    std::string out(size, '\0');
    volley_replay_bytes(g, reinterpret_cast<std::uint8_t*>(out.data()), size, &size);
    return out;
}

// A snapshot shares its record's blocks with its game: restored into other games on many
// threads while its game plays on, makes blocks of its own and is freed, it gives one game.
TEST(SteppedGame, ASnapshotRestoredOnManyThreadsWhileItsGamePlaysOnGivesOneGame) {
    const std::vector<Text> texts = random_texts(9, 60000);
    volley_game* origin = nullptr;
    ASSERT_EQ(volley_new("09:09:09.09", &origin), VOLLEY_OK);
    for (const Text& t : texts) volley_step(origin, t.data(), t.size(), nullptr);
    // The game must still be running, as both it and the branches are to step on from this point.
    ASSERT_FALSE(volley_ended(origin));
    volley_snapshot* snap = nullptr;
    ASSERT_EQ(volley_save(origin, &snap), VOLLEY_OK);
    const std::string at_save = replay_of(origin);
    ASSERT_GT(at_save.size(), 4u * 4096u) << "a record of several blocks";

    // Starts at another time of day, so the hour in its recording must come from the restore. If
    // no game can be made, replay stays empty; if the restore fails, it is the recording of a
    // fresh game. The size check on alone catches both.
    const auto branch = [snap, &texts](std::string& replay) {
        volley_game* g = nullptr;
        if (volley_new("01:00:00.00", &g) != VOLLEY_OK) return;
        if (volley_restore(g, snap) == VOLLEY_OK)
            for (std::size_t i = 0; i < 3000; ++i)
                volley_step(g, texts[i].data(), texts[i].size(), nullptr);
        replay = replay_of(g);
        volley_free(g);
    };
    std::string alone;
    // Run on this thread before the origin moves on: this is the recording the threaded branches
    // are held to.
    branch(alone);
    std::vector<std::string> together(4);
    std::vector<std::thread> threads;
    threads.reserve(together.size());
    // std::thread copies its arguments, so std::ref is needed to hand over the string itself. The
    // vector has its full size already and isn't resized, so the references hold.
    for (std::string& r : together) threads.emplace_back(branch, std::ref(r));
    // Plays on while the branches may still be restoring and stepping, then frees the origin
    // before they are joined: the snapshot has to outlive its game.
    for (const Text& t : texts) volley_step(origin, t.data(), t.size(), nullptr);
    volley_free(origin);
    for (std::thread& t : threads) t.join();
    // A branch adds its own steps to the restored record, so its recording must be longer than the
    // one at the save.
    EXPECT_GT(alone.size(), at_save.size());
    EXPECT_EQ(alone.substr(0, 14), at_save.substr(0, 14)) << "the snapshot's time of day";
    for (const std::string& r : together) EXPECT_TRUE(r == alone);
    // Freed only after the joins, since the branches read it on their own threads.
    volley_snapshot_free(snap);
}

}  // namespace
