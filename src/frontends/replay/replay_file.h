// The replay file: the time of day that seeded the dice and every read_key result with the
// moment it was read, runs of one result folded, under a CRC-32. Layout: docs/replay-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crc32.h"
#include "key_text.h"
#include "random.h"

namespace volley {

inline constexpr std::uint16_t replay_version = 1;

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

struct Replay {
    TimeOfDay time;
    std::vector<ReplayRun> runs;
    ReplayEnd end = ReplayEnd::at_read;
    std::uint64_t end_index = 0;  // n of at_tone and at_frame_end, else 0

    std::uint64_t reads() const;
};

// Produces the file piece by piece, so that a recorder can write it out in blocks.
class ReplayEncoder {
  public:
    void begin(TimeOfDay time);
    // Times must not go backwards; a run's last read is the reference for the next.
    void add(const ReplayRun& run);
    void end(ReplayEnd how, std::uint64_t index);

    // What was produced since the last call.
    std::string take();
    std::size_t pending() const { return out_.size(); }

  private:
    void put(const void* data, std::size_t size);
    void put_byte(std::uint8_t b) { put(&b, 1); }
    void put_varint(std::uint64_t v);

    std::string out_;
    Crc32 crc_;
    std::uint64_t length_ = 0;  // every byte produced, taken or not
    std::uint64_t reads_ = 0;
    std::int64_t last_us_ = 0;
};

std::string encode_replay(const Replay& replay);

// False, with `problem` saying what is wrong in a few words ("is truncated ..."), for anything
// that is not a whole, undamaged replay of a version this program reads.
bool decode_replay(std::string_view bytes, Replay& out, std::string& problem);

// Reads and checks a replay file; `error` is one line naming the file and the problem.
bool load_replay(const std::string& path, Replay& out, std::string& error);

// The timeline's units to and from the file's microseconds.
std::int64_t time_to_us(std::int64_t t);
std::int64_t us_to_time(std::int64_t us);

}  // namespace volley
