// The replay file: what is written reads back the same, and every cut, damaged, foreign or
// newer file is refused with a line that says which of these it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "crc32.h"
#include "replay_file.h"
#include "scratch_dir.h"
#include "timebase.h"

using namespace volley;

namespace {

// Fields are the text, the number of reads, then the first and the last read's time in
// microseconds. Reads here are 1000 apart, so last = first + (count - 1) * 1000: the 40'000 empty
// reads span 2'501'000 to 42'500'000. The counts add up to 40'008, which a test below relies on,
// so a run added here changes that number too.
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

// The defaults give the file that the cut, damage and naming tests take apart: an ending with a
// place, so that its end record has no field left out.
std::string sample_file(ReplayEnd end = ReplayEnd::at_tone, std::uint64_t index = 3) {
    return encode_replay({23, 59, 58, 99}, sample_runs(), end, index);
}

// For input that must be refused. Input that decodes after all fails the calling test here, and
// the comparison of the text then fails as well.
std::string decode_problem(const std::string& bytes) {
    Replay r;
    std::string problem;
    EXPECT_FALSE(decode_replay(bytes, r, problem));
    return problem;
}

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void put_u32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// A header for the hour given, then `records`, then a correct trailer: for files whose checksum
// holds but whose contents do not.
std::string sealed(const std::string& records, char hours = 10) {
    // Fourteen bytes come before the records: eight of magic, two of version (low byte first), the
    // hour, and three zeros for minutes, seconds and hundredths. The explicit length 10 is needed
    // because the literal holds a zero byte, at which a plain conversion from a C string would
    // stop.
    std::string b = std::string("VOLLEYRP\x01\x00", 10) + hours + std::string(3, '\0') + records;
    // Taken before the marker is appended, so the length counts header and records only and is
    // also the offset at which VEND stands.
    const std::uint32_t length = static_cast<std::uint32_t>(b.size());
    b += "VEND";
    put_u32(b, length);
    // The checksum is computed before put_u32 appends to the same string, so it covers everything
    // in front of itself: header, records, marker and length. The trailer is 12 bytes in all.
    put_u32(b, crc32_of(b.data(), b.size()));
    return b;
}

// Seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes AC 02:
// 300 & 0x7F is 0x2C, marked 0xAC, and 300 >> 7 is 2. The loop tests at its end so that 0 still
// gives one byte.
std::string varint(std::uint64_t v) {
    std::string s;
    do {
        s += static_cast<char>((v & 0x7Fu) | (v > 0x7Fu ? 0x80u : 0u));
        v >>= 7;
    } while (v);
    return s;
}

// Tag 0xFF, ending 0 (a stop at a read), place 0, then the total of reads, which has to agree with
// the records in front of it.
std::string end_record(std::uint64_t reads) {
    return std::string("\xff\x00\x00", 3) + varint(reads);
}

#if defined(__SANITIZE_ADDRESS__)
#define VOLLEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call in
// the same condition as the defined() check.
#define VOLLEY_ASAN 1
#endif
#endif
#ifdef VOLLEY_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#ifndef VOLLEY_ASAN
// Runs `job` in a child whose address space may grow by only `headroom` bytes: false when the
// job failed or ran out of memory.
bool within_memory(std::size_t headroom, const std::function<bool()>& job) {
    // The limit is set in a child because a lowered hard limit can't be raised again by an
    // ordinary process, and the tests that follow need their memory.
    const pid_t pid = fork();
    if (pid == 0) {
        // The first number in statm is the whole address space in pages, which is what RLIMIT_AS
        // limits. Measuring it in the child counts everything inherited from the parent, so that
        // the headroom is left for the job alone.
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{now + headroom, now + headroom};
        setrlimit(RLIMIT_AS, &limit);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would print its pending output twice. Only this status gets back: an EXPECT that
        // fails inside the job is not counted in the parent, so a job has to return its verdict.
        _exit(job() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An allocation failure that nobody catches ends the child by a signal, not by an exit, so
    // WIFEXITED is what turns running out of memory into false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// A path to a pipe that is fed `bytes`, then `filler` for ever if it is not empty.
class FedPipe {
  public:
    // A child does the writing because a pipe holds only a limited amount: an endless writer in
    // this process would block before anything could read.
    FedPipe(const std::string& bytes, char filler) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        writer_ = fork();
        if (writer_ == 0) {
            // While the child held a read end of its own, closing the parent's would not make its
            // writes fail.
            close(fds[0]);
            bool ok =
                write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            // A filler of '\0' means none: the loop is skipped, the child exits, and the reader
            // comes to an end of file right after `bytes`.
            const std::string more(1 << 16, filler);
            while (ok && filler) ok = write(fds[1], more.data(), more.size()) > 0;
            _exit(0);
        }
        // With this copy of the write end open, the reader would never see an end of file, even
        // after the child is gone.
        close(fds[1]);
        read_end_ = fds[0];
    }
    // A copy would close the same descriptor and signal the same process a second time.
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;
    ~FedPipe() {
        close(read_end_);  // the writer ends on its next write
        // The child may have exited already. Until waitpid collects it its process id is not
        // reused, so the signal can't reach another process, and the wait leaves no zombie.
        kill(writer_, SIGKILL);
        waitpid(writer_, nullptr, 0);
    }
    // Opens as a path what is already an open descriptor, for a loader that takes file names. Good
    // only in this process and while this object lives.
    std::string path() const { return "/dev/fd/" + std::to_string(read_end_); }

  private:
    pid_t writer_;
    int read_end_;
};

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
        // The total over all runs of sample_runs: 1 + 1 + 40'000 + 1 + 1 + 3 + 1.
        EXPECT_EQ(got.reads(), 40'008u);
    }
    // The ending without a display is apart from the loop because it admits no reads: a file that
    // has both is refused, as a case further down shows.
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
    // The running sum, cut anywhere, and an empty piece in the middle.
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    for (std::size_t cut = 0; cut <= fox.size(); ++cut) {
        Crc32 pieces;
        pieces.add(fox.data(), cut);
        // A piece of length 0 has to leave the sum alone and not touch its pointer, which is null
        // here.
        pieces.add(nullptr, 0);
        pieces.add(fox.data() + cut, fox.size() - cut);
        EXPECT_EQ(pieces.value(), 0x414FA339u) << "cut at " << cut;
    }
}

TEST(ReplayFile, EveryCutIsRefused) {
    const std::string whole = sample_file();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::string problem = decode_problem(whole.substr(0, n));
        // Short of the eight magic bytes nothing marks the file as a replay. From eight on it is
        // known for one, and what is missing makes it truncated, even where the cut falls within
        // the version.
        const std::string want = n < 8 ? "is not a Volley replay" : "is truncated";
        // rfind from position 0 is a test for a prefix: the message goes on with a reason that
        // depends on where the cut fell.
        EXPECT_EQ(problem.rfind(want, 0), 0u) << "cut at " << n << ": " << problem;
    }
}

TEST(ReplayFile, EveryDamagedByteIsRefused) {
    const std::string whole = sample_file();
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // The lowest bit, the highest bit and all eight. Each mask is nonzero, so the byte does
        // change. The message is left unchecked, since it depends on whether magic, version,
        // records or trailer was hit.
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
    // The low byte of the version. The checksum is not made good again, so the expected message
    // also requires that the version is judged before the checksum: a newer format need not keep
    // this trailer.
    newer[8] = 2;
    std::string flipped = whole;
    // Offset 20 lies behind the 14 bytes of header, among the records, so magic, version and
    // trailer stay intact and only the checksum can tell.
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
    // Tag, ending, place and total of reads, the last three 0: a complete end for a file without
    // reads.
    const std::string end_after_none = std::string("\xff\x00\x00\x00", 4);
    // A single read is a tag with its text's length, the text, and the time since the read before:
    // 01 'q' 00. A run adds 0x10 to the tag and has a count before the time and a span after it:
    // 11 'q' 01 00 00 is a run of one, refused because a single read already says the same. The
    // overlong 80 00 is refused likewise, as a second spelling of 0.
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
    // The counterpart to the refusals: the same bytes as the wrong count of reads, but with the
    // right total of 1, are accepted. Without it a decoder that refused everything would pass.
    Replay r;
    std::string problem;
    EXPECT_TRUE(decode_replay(sealed(std::string("\x01q\x00\xff\x00\x00\x01", 7)), r, problem))
        << problem;
}

// Random records under a checksum that holds: each is refused, or read and written back as it was;
// under the sanitizers, never read past its end.
TEST(ReplayFile, RandomRecordsAreReadOrRefusedSafely) {
    std::uint32_t seed = 12345;
    // The top byte of a linear congruential generator, whose low bits repeat after short periods.
    // The fixed seed gives the same files on every run.
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string records(next() % 24, '\0');
        // About a quarter of the bytes are 0xFF, the tag of an end record, and the rest are below
        // 0x20, where the other tags and small numbers lie. Evenly spread bytes would hardly ever
        // form a whole file.
        for (char& c : records) c = static_cast<char>(next() % 4 == 0 ? 0xFF : next() % 0x20);
        Replay r;
        std::string problem;
        if (decode_replay(sealed(records), r, problem)) {
            ++read;
            // Holds only while each content has exactly one encoding, so a decoder made more
            // lenient about runs of one or overlong numbers fails here.
            EXPECT_EQ(encode_replay(r), sealed(records)) << "what is read is written back the same";
        }
    }
    // If no random file were accepted, the comparison above would never have run.
    EXPECT_GT(read, 0);
}

TEST(ReplayFile, RefusesATimeOfDayThatCannotBe) {
    // The records are a valid empty game, so the hour is all that can be refused; 24 is the first
    // value out of range.
    EXPECT_EQ(decode_problem(sealed(std::string("\xff\x00\x00\x00", 4), 24)),
              "is corrupt (its time of day is out of range)");
}

TEST(ReplayFile, LoadNamesTheFile) {
    const test::ScratchDir scratch;
    const std::string& d = scratch.path();
    Replay r;
    std::string error;
    EXPECT_FALSE(load_replay(d + "/missing.vrp", r, error));
    EXPECT_EQ(error, "cannot read replay " + d + "/missing.vrp: No such file or directory");
    EXPECT_FALSE(load_replay(d, r, error));
    EXPECT_EQ(error, "cannot read replay " + d + ": Is a directory");
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(d + "/keys") << "aq ";
    EXPECT_FALSE(load_replay(d + "/keys", r, error));
    // A file that was read but refused gives its path followed by the decoder's own words; one
    // that could not be read gives the system's reason instead.
    EXPECT_EQ(error, d + "/keys is not a Volley replay");
    std::ofstream(d + "/good.vrp", std::ios::binary) << sample_file();
    EXPECT_TRUE(load_replay(d + "/good.vrp", r, error)) << error;
    EXPECT_EQ(replay_runs(r), sample_runs());
}

// A file full of end markers whose lengths hold: each would be a candidate for a whole replay
// in front of appended bytes. The verdict is the same as for one marker, and comes in one pass.
TEST(ReplayFile, FalseEndMarkersEverywhereGiveTheVerdictOfOne) {
    std::string body;
    while (body.size() < (1u << 20)) {
        // The offset this marker will have in the file, 14 bytes of header included: 14 for the
        // first, 26 for the second, and so on in steps of 12. Each length is thus right for its
        // place and only the checksum is false.
        const std::uint32_t at = static_cast<std::uint32_t>(14 + body.size());
        body += "VEND";
        put_u32(body, at);
        body += "crc?";
    }
    const std::string markers = std::string("VOLLEYRP\x01\x00\x0a\0\0\0", 14) + body;
    // The body holds 87382 markers. Summing the file afresh from its start for each would go over
    // some 45 GB, so a decoder has to carry one running checksum past all of them.
    const struct {
        const char* what;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"a false marker last",
         markers.substr(0, markers.size() - 12) + "VEND" + std::string(8, '\0'),
         "is corrupt (its length does not match its end marker)"},
        {"no marker last", markers + "12345", "is truncated (its end marker is missing)"},
        {"a whole replay among them, bytes after it", sealed(body) + "x",
         "is corrupt (data after its end)"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_problem(c.bytes), c.problem) << c.what;
}

// Each read of its own (two bytes a read) is the densest file: what it holds in memory stays
// near the file's size, far below a run's size in memory per read.
TEST(ReplayFile, AReplayTakesLittleMoreMemoryThanItsFile) {
    const std::uint64_t reads = 8u << 20;
    std::string records;
    records.reserve(2 * reads + 16);
    // Tag 0 and time 0: an empty read at the same moment as the one before. 8388608 of them make a
    // file of about 16 MiB.
    for (std::uint64_t i = 0; i < reads; ++i) records += std::string("\x00\x00", 2);
    const std::string file = sealed(records + end_record(reads));
    const test::ScratchDir scratch;
    const std::string path = scratch.path("dense.vrp");
    std::ofstream(path, std::ios::binary) << file;
    // Gives the buffer back before anything is measured; clear() would keep its capacity.
    std::string().swap(records);
    const auto load_and_walk = [&](Replay& r) {
        std::string error;
        if (!load_replay(path, r, error)) return false;
        std::uint64_t n = 0;
        ReplayCursor cursor(r);
        // The runs are taken one at a time and never gathered, and the counts are added up, so the
        // result does not depend on how equal reads are grouped.
        for (ReplayRun run; cursor.next(run);) n += run.count;
        return n == reads && r.reads() == reads;
    };
#ifdef VOLLEY_ASAN
    // The sanitizer's own mappings defeat an address-space limit: count what the replay holds.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    {
        Replay r;
        EXPECT_TRUE(load_and_walk(r));
        EXPECT_LT(__sanitizer_get_current_allocated_bytes() - before, 2 * file.size());
    }
#else
    // About 48 MiB of headroom. The two 64-bit times of a run alone would take 128 MiB for this
    // many reads, so a loader that stored one run per read could not pass.
    EXPECT_TRUE(within_memory(3 * file.size(), [&] {
        Replay r;
        return load_and_walk(r);
    }));
#endif
}

TEST(ReplayFile, AFileTooLargeIsRefusedBeforeItIsRead) {
    const test::ScratchDir scratch;
    // Sparse: its size says a gigabyte, but it takes no disk.
    const std::string huge = scratch.path("huge.vrp");
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
#ifndef VOLLEY_ASAN
    // 32 MiB can't hold a gigabyte, so the refusal has to come from the file's size, before a
    // buffer is made for it.
    EXPECT_TRUE(within_memory(32u << 20, [&] {
        Replay r;
        std::string error;
        return !load_replay(huge, r, error) && error == huge + " is too large to be a replay";
    }));
#endif
    Replay r;
    std::string error;
    // Once more in this process, where a wrong message is printed, since the child gives only true
    // or false, and where the sanitized build checks it too.
    EXPECT_FALSE(load_replay(huge, r, error));
    EXPECT_EQ(error, huge + " is too large to be a replay");

    // Files without a size: their first bytes are judged as soon as they are in.
    EXPECT_FALSE(load_replay("/dev/zero", r, error));
    EXPECT_EQ(error, "/dev/zero is not a Volley replay");
    {
        const FedPipe newer(std::string("VOLLEYRP\x02\x00", 10), 'x');
        EXPECT_FALSE(load_replay(newer.path(), r, error));
        EXPECT_EQ(error, newer.path() + " is a replay of version 2; this program reads version 1");
    }
    {
        // The pipe starts as a good replay and then never ends, so neither magic nor version stops
        // the reading: only the limit on bytes does, lowered to 1000 to be reached at once.
        const ReplayLimits small{1000, replay_max_reads, replay_max_us};
        const FedPipe endless(sample_file().substr(0, 20), 'x');
        EXPECT_FALSE(load_replay(endless.path(), r, error, small));
        EXPECT_EQ(error, endless.path() + " is too large to be a replay");
    }
    {
        const FedPipe whole(sample_file(), '\0');
        EXPECT_TRUE(load_replay(whole.path(), r, error)) << error;
        EXPECT_EQ(replay_runs(r), sample_runs());
    }
}

TEST(ReplayFile, RefusesMoreReadsThanAnyGame) {
    const std::string all_ones = varint(~std::uint64_t{0});
    // One run of 2^64 - 1 empty reads, all at the start: 52 bytes under a good checksum.
    const std::string endless =
        sealed("\x10" + all_ones + std::string(2, '\0') + end_record(~0ull));
    // 14 of header, 1 tag, 10 for the count, 2 for time and span, 13 for the end record and 12 of
    // trailer. The count takes ten bytes because 64 bits are more than nine groups of seven.
    EXPECT_EQ(endless.size(), 52u);
    EXPECT_EQ(decode_problem(endless), "is implausible (more than 268435456 reads)");

    const ReplayLimits ten{replay_max_bytes, 10, replay_max_us};
    const auto run = [](std::uint64_t n) {
        return std::string("\x10", 1) + varint(n) + std::string(2, '\0');
    };
    // The limit is on the total: 6 and 5 each pass alone and are refused together. The twenty zero
    // bytes are ten single reads of two bytes each.
    const struct {
        const char* what;
        std::string records;
        bool accepted;
    } cases[] = {
        {"a run of the limit", run(10) + end_record(10), true},
        {"a run of one more", run(11) + end_record(11), false},
        {"runs that add up to one more", run(6) + run(5) + end_record(11), false},
        {"single reads up to the limit", std::string(20, '\0') + end_record(10), true},
    };
    for (const auto& c : cases) {
        Replay r;
        std::string problem;
        EXPECT_EQ(decode_replay(sealed(c.records), r, problem, ten), c.accepted)
            << c.what << ": " << problem;
        if (!c.accepted) {
            EXPECT_EQ(problem, "is implausible (more than 10 reads)") << c.what;
        }
    }
}

TEST(ReplayFile, TimesStopWhereTheTimelineStillHasRoom) {
    const std::uint64_t top = replay_max_us;
    // An empty read `dt` microseconds after the one before it, or after the start for the first.
    // The times add up, which is how two steps that are each allowed can pass the limit.
    const auto read_at = [](std::uint64_t dt) { return std::string(1, '\0') + varint(dt); };
    // The run in the last case starts at top - 5 and spans 6, so it ends at top + 1: its first
    // read is allowed and its last is not.
    const struct {
        const char* what;
        std::string records;
        bool accepted;
    } cases[] = {
        {"a read at the limit", read_at(top) + end_record(1), true},
        {"a read past it", read_at(top + 1) + end_record(1), false},
        {"two steps that pass it", read_at(top) + read_at(1) + end_record(2), false},
        {"a run that ends past it", "\x10\x02" + varint(top - 5) + varint(6) + end_record(2),
         false},
    };
    for (const auto& c : cases) {
        Replay r;
        std::string problem;
        EXPECT_EQ(decode_replay(sealed(c.records), r, problem), c.accepted)
            << c.what << ": " << problem;
        if (!c.accepted) {
            EXPECT_EQ(problem.rfind("is corrupt (bad record at byte ", 0), 0u) << c.what;
        }
    }
    // The latest moment accepted converts exactly, with a century of a clock's uptime to spare.
    const __int128 exact = static_cast<__int128>(replay_max_us) * time_per_second / 1'000'000;
    EXPECT_EQ(us_to_time(replay_max_us), exact);
    const __int128 century = static_cast<__int128>(100) * 365 * 24 * 3600 * time_per_second;
    EXPECT_LT(exact + century, std::numeric_limits<std::int64_t>::max());

    // A writer's times beyond it are taken as it.
    Replay r;
    std::string problem;
    // 2^60 and 2^61 microseconds are both written as replay_max_us. Written as they are, they
    // would make a file that the decoder refuses. The count of 3 is kept, now with all reads at
    // one moment.
    ASSERT_TRUE(decode_replay(
        encode_replay({}, {{KeyText{}, 3, std::int64_t{1} << 60, std::int64_t{1} << 61}},
                      ReplayEnd::at_read, 0),
        r, problem))
        << problem;
    EXPECT_EQ(replay_runs(r),
              (std::vector<ReplayRun>{{KeyText{}, 3, replay_max_us, replay_max_us}}));
}
