// The replay file: the time of day that seeded the dice and every read_key result with the
// moment it was read, runs of one result folded, under a CRC-32. Layout: docs/replay-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crc32.h"
#include "key_text.h"
#include "time_of_day.h"

namespace volley {

inline constexpr std::uint16_t replay_version = 1;

// What a reader accepts, far beyond any real game, so that nothing a file says can exhaust the
// memory, the time or the arithmetic of the program that plays it.
// A whole file in memory, and well inside its 32-bit length field.
inline constexpr std::uint64_t replay_max_bytes = std::uint64_t{1} << 28;  // 256 MiB
// 74 hours of rally at 1000 reads a second: a bound on the length of a replayed game.
inline constexpr std::uint64_t replay_max_reads = std::uint64_t{1} << 28;
// 142 years: converted to the timeline's units, a moment still leaves a monotonic clock a
// century of room before 64 bits overflow.
inline constexpr std::int64_t replay_max_us = std::int64_t{1} << 52;

// The limits at work; smaller ones only for tests of what happens at a limit.
struct ReplayLimits {
    std::uint64_t bytes = replay_max_bytes;
    std::uint64_t reads = replay_max_reads;
    std::int64_t us = replay_max_us;
};

// How the recorded game ended, as far as its course can tell.
enum class ReplayEnd : std::uint8_t {
    at_read = 0,       // at the read after the last record (end of input), or by its own keys
    at_tone = 1,       // stopped at the n-th tone request after the last read
    at_frame_end = 2,  // stopped at the n-th close of a rally frame after the last read
    no_display = 3,    // the picture could not be shown: the fault report, before any read
};

// Reads of one key text in a row (often the empty one), with the moments of the first and the
// last in microseconds from the start of the game.
struct ReplayRun {
    KeyText key;
    std::uint64_t count = 1;
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
    friend bool operator==(const ReplayRun&, const ReplayRun&) = default;
};

// A checked replay. Its runs stay in their file's encoding (two bytes for most), walked by a
// ReplayCursor, so that a replay takes little more memory than its file.
class Replay {
  public:
    TimeOfDay time;
    ReplayEnd end = ReplayEnd::at_read;
    std::uint64_t end_index = 0;  // n of at_tone and at_frame_end, else 0

    std::uint64_t reads() const { return reads_; }
    // The records of the runs, end record excluded.
    std::string_view records() const {
        return {bytes_.data() + records_begin_, records_end_ - records_begin_};
    }

  private:
    friend class ReplayReader;
    std::vector<char> bytes_;  // the records, or the whole file they were found in
    std::size_t records_begin_ = 0, records_end_ = 0;
    std::uint64_t reads_ = 0;
};

// The runs of a replay one after another, decoded as they are asked for.
class ReplayCursor {
  public:
    explicit ReplayCursor(const Replay& replay) : records_(replay.records()) {}
    // False after the last run.
    bool next(ReplayRun& run);
    bool done() const { return at_ == records_.size(); }

  private:
    std::string_view records_;
    std::size_t at_ = 0;
    std::int64_t last_us_ = 0;
};

// Every run at once: for tests and small replays.
std::vector<ReplayRun> replay_runs(const Replay& replay);

// Produces the file piece by piece, so that a recorder can write it out in blocks.
class ReplayEncoder {
  public:
    // The most bytes of a header, of a record of one read, of a run, and of the end record and
    // the trailer together.
    static constexpr std::size_t header_bytes = 14;
    static constexpr std::size_t largest_read = 1 + 2 + 10;
    static constexpr std::size_t largest_run = 1 + 2 + 3 * 10;
    static constexpr std::size_t largest_end = 1 + 1 + 2 * 10 + 12;

    explicit ReplayEncoder(ReplayLimits limits = {}) : limits_(limits) {}

    void begin(TimeOfDay time);
    // Times must not go backwards; a run's last read is the reference for the next. Times past
    // the limit are taken as the limit.
    void add(const ReplayRun& run);
    void end(ReplayEnd how, std::uint64_t index);

    // What was produced since the last call.
    std::string take();
    std::size_t pending() const { return out_.size(); }
    // Every byte produced so far, taken or not, and the reads in the records added.
    std::uint64_t length() const { return length_; }
    std::uint64_t reads() const { return reads_; }

  private:
    void put(const void* data, std::size_t size);
    void put_byte(std::uint8_t b) { put(&b, 1); }
    void put_varint(std::uint64_t v);

    ReplayLimits limits_;
    std::string out_;
    Crc32 crc_;
    std::uint64_t length_ = 0;
    std::uint64_t reads_ = 0;
    std::int64_t last_us_ = 0;
};

std::string encode_replay(const Replay& replay);
std::string encode_replay(TimeOfDay time, const std::vector<ReplayRun>& runs, ReplayEnd end,
                          std::uint64_t end_index);

// False, with `problem` saying what is wrong in a few words ("is truncated ..."), for anything
// that is not a whole, undamaged replay of a version this program reads, within `limits`.
bool decode_replay(std::string_view bytes, Replay& out, std::string& problem,
                   const ReplayLimits& limits = {});

// Reads and checks a replay file; `error` is one line naming the file and the problem. Reads no
// more than the limit allows, and nothing past a magic or version that is not ours.
bool load_replay(const std::string& path, Replay& out, std::string& error,
                 const ReplayLimits& limits = {});

// The timeline's units to and from the file's microseconds.
std::int64_t time_to_us(std::int64_t t);
std::int64_t us_to_time(std::int64_t us);

}  // namespace volley
