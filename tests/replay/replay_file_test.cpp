// The replay file: what is written reads back the same, and every cut, damaged, foreign or
// newer file is refused with a line that says which of these it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "crc32.h"
#include "replay_file.h"

using namespace volley;

namespace {

std::vector<ReplayRun> sample_runs() {
    return {
        {KeyText{}, 1, 0, 0},
        {KeyText::character(' '), 1, 2'500'000, 2'500'000},
        {KeyText{}, 40'000, 2'501'000, 42'500'000},
        {KeyText::extended(72), 1, 42'501'000, 42'501'000},
        {KeyText::extended(0), 1, 42'502'000, 42'502'000},  // Ctrl+Break: both bytes 0
        {KeyText::character('q'), 3, 42'503'000, 42'505'000},
        {KeyText::character(0xFF), 1, 42'506'000, 42'506'000},
    };
}

std::string sample_file(ReplayEnd end = ReplayEnd::at_tone, std::uint64_t index = 3) {
    return encode_replay({23, 59, 58, 99}, sample_runs(), end, index);
}

std::string decode_problem(const std::string& bytes) {
    Replay r;
    std::string problem;
    EXPECT_FALSE(decode_replay(bytes, r, problem));
    return problem;
}

void put_u32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// A header for the hour given, then `records`, then a correct trailer: for files whose checksum
// holds but whose contents do not.
std::string sealed(const std::string& records, char hours = 10) {
    std::string b = std::string("VOLLEYRP\x01\x00", 10) + hours + std::string(3, '\0') + records;
    const std::uint32_t length = static_cast<std::uint32_t>(b.size());
    b += "VEND";
    put_u32(b, length);
    put_u32(b, crc32_of(b.data(), b.size()));
    return b;
}

}  // namespace

TEST(ReplayFile, ReadsBackWhatWasWrittenForEveryKindOfEnd) {
    const std::pair<ReplayEnd, std::uint64_t> ends[] = {
        {ReplayEnd::at_read, 0}, {ReplayEnd::at_tone, 701}, {ReplayEnd::at_frame_end, 1}};
    for (const auto& [end, index] : ends) {
        Replay got;
        std::string problem;
        ASSERT_TRUE(decode_replay(sample_file(end, index), got, problem)) << problem;
        EXPECT_EQ(got.time.hours, 23);
        EXPECT_EQ(got.time.minutes, 59);
        EXPECT_EQ(got.time.seconds, 58);
        EXPECT_EQ(got.time.hundredths, 99);
        EXPECT_EQ(replay_runs(got), sample_runs());
        EXPECT_EQ(got.end, end);
        EXPECT_EQ(got.end_index, index);
        EXPECT_EQ(got.reads(), 40'008u);
    }
    Replay got;
    std::string problem;
    ASSERT_TRUE(decode_replay(encode_replay({}, {}, ReplayEnd::no_display, 0), got, problem))
        << problem;
    EXPECT_TRUE(replay_runs(got).empty());
    EXPECT_EQ(got.end, ReplayEnd::no_display);
}

TEST(ReplayFile, ChecksumIsCrc32) {
    EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);  // the standard check value
    Crc32 c;
    c.add("1234", 4);
    c.add("56789", 5);
    EXPECT_EQ(c.value(), 0xCBF43926u);
}

TEST(ReplayFile, EveryCutIsRefused) {
    const std::string whole = sample_file();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::string problem = decode_problem(whole.substr(0, n));
        const std::string want = n < 8 ? "is not a Volley replay" : "is truncated";
        EXPECT_EQ(problem.rfind(want, 0), 0u) << "cut at " << n << ": " << problem;
    }
}

TEST(ReplayFile, EveryDamagedByteIsRefused) {
    const std::string whole = sample_file();
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bad = whole;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            Replay r;
            std::string problem;
            EXPECT_FALSE(decode_replay(bad, r, problem)) << "byte " << at << " ^ " << int(flip);
        }
    }
}

TEST(ReplayFile, NamesWhatIsWrong) {
    const std::string whole = sample_file();
    std::string newer = whole;
    newer[8] = 2;
    std::string flipped = whole;
    flipped[20] = static_cast<char>(flipped[20] ^ 0x10);
    const struct {
        const char* what;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"empty file", "", "is not a Volley replay"},
        {"a key file", " aaaaqqq\x1b", "is not a Volley replay"},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "is not a Volley replay"},
        {"a newer version", newer, "is a replay of version 2; this program reads version 1"},
        {"version 0", std::string("VOLLEYRP\0\0", 10) + whole.substr(10),
         "is a replay of version 0; this program reads version 1"},
        {"cut short", whole.substr(0, whole.size() - 1),
         "is truncated (its end marker is missing)"},
        {"header only", whole.substr(0, 12), "is truncated (it ends before its records end)"},
        {"a damaged record", flipped, "is corrupt (checksum mismatch)"},
        {"bytes appended", whole + "x", "is corrupt (data after its end)"},
        {"a second copy appended", whole + whole, "is corrupt (data after its end)"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_problem(c.bytes), c.problem) << c.what;
}

// A broken writer: the checksum holds, the records do not.
TEST(ReplayFile, RefusesRecordsThatMakeNoSense) {
    const std::string end_after_none = std::string("\xff\x00\x00\x00", 4);
    const struct {
        const char* what;
        std::string records;
    } cases[] = {
        {"no end record", std::string("\x01q\x00", 3)},
        {"an unknown tag", std::string("\x05q\x00", 3) + end_after_none},
        {"a text of three bytes", std::string("\x03qqq\x00", 5) + end_after_none},
        {"a run of one", std::string("\x11q\x01\x00\x00", 5) + end_after_none},
        {"a wrong count of reads", std::string("\x01q\x00\xff\x00\x00\x02", 7)},
        {"an unknown ending", std::string("\xff\x09\x00\x00", 4)},
        {"a tone stop without its place", std::string("\xff\x01\x00\x00", 4)},
        {"a stop at the read with a place", std::string("\xff\x00\x05\x00", 4)},
        {"no display after a read", std::string("\x01q\x00\xff\x03\x00\x01", 7)},
        {"a record after the end", end_after_none + std::string("\x01q\x00", 3)},
        {"an overlong number",
         std::string("\x01q\x80\x00", 4) + std::string("\xff\x00\x00\x01", 4)},
        {"a time beyond any game", std::string("\x01q\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11) +
                                       std::string("\xff\x00\x00\x01", 4)},
    };
    for (const auto& c : cases) {
        const std::string problem = decode_problem(sealed(c.records));
        EXPECT_EQ(problem.rfind("is corrupt (bad record at byte ", 0), 0u)
            << c.what << ": " << problem;
    }
    Replay r;
    std::string problem;
    EXPECT_TRUE(decode_replay(sealed(std::string("\x01q\x00\xff\x00\x00\x01", 7)), r, problem))
        << problem;
}

// Random records under a checksum that holds: each is refused, or read and written back as it was;
// under the sanitizers, never read past its end.
TEST(ReplayFile, RandomRecordsAreReadOrRefusedSafely) {
    std::uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string records(next() % 24, '\0');
        for (char& c : records) c = static_cast<char>(next() % 4 == 0 ? 0xFF : next() % 0x20);
        Replay r;
        std::string problem;
        if (decode_replay(sealed(records), r, problem)) {
            ++read;
            EXPECT_EQ(encode_replay(r), sealed(records)) << "what is read is written back the same";
        }
    }
    EXPECT_GT(read, 0);
}

TEST(ReplayFile, RefusesATimeOfDayThatCannotBe) {
    EXPECT_EQ(decode_problem(sealed(std::string("\xff\x00\x00\x00", 4), 24)),
              "is corrupt (its time of day is out of range)");
}

TEST(ReplayFile, LoadNamesTheFile) {
    char dir[] = "/tmp/volley-replay-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string d = dir;
    Replay r;
    std::string error;
    EXPECT_FALSE(load_replay(d + "/missing.vrp", r, error));
    EXPECT_EQ(error, "cannot read replay " + d + "/missing.vrp: No such file or directory");
    EXPECT_FALSE(load_replay(d, r, error));
    EXPECT_EQ(error, "cannot read replay " + d + ": Is a directory");
    std::ofstream(d + "/keys") << "aq ";
    EXPECT_FALSE(load_replay(d + "/keys", r, error));
    EXPECT_EQ(error, d + "/keys is not a Volley replay");
    std::ofstream(d + "/good.vrp", std::ios::binary) << sample_file();
    EXPECT_TRUE(load_replay(d + "/good.vrp", r, error)) << error;
    EXPECT_EQ(replay_runs(r), sample_runs());
    std::system(("rm -rf '" + d + "'").c_str());
}
