// Every check of a file is made before any of it is believed: magic, version, end marker,
// length, checksum, then the records one by one.
#include "replay_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "timebase.h"

namespace volley {

namespace {

constexpr char magic[8] = {'V', 'O', 'L', 'L', 'E', 'Y', 'R', 'P'};
constexpr char end_marker[4] = {'V', 'E', 'N', 'D'};
// Eight bytes of magic, two of version and four for the time of day, as begin() writes them; the
// records start at this offset.
constexpr std::size_t header_size = 14;
// The end marker, the records' end offset and the checksum, four bytes each.
constexpr std::size_t trailer_size = 12;
constexpr std::size_t largest_file = std::size_t{1} << 28;  // far above any real game

// One read: the text's length (0..2). A run of reads of one text: 0x10 + its length.
constexpr std::uint8_t tag_run = 0x10;
// Its high half is neither 0 nor 0x10, so it can't be mistaken for the tag of a read or a run.
constexpr std::uint8_t tag_end = 0xFF;

// Lowest byte first, so 01 02 00 00 gives 513. Nothing is checked here: the caller must know that
// four bytes exist from `at` on.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFFu);
}

// Reads the records between the header and the trailer.
class RecordReader {
  public:
    // `stop` is where the trailer begins, so a damaged record fails there instead of taking the
    // end marker for data.
    RecordReader(std::string_view b, std::size_t at, std::size_t stop)
        : b_(b), at_(at), stop_(stop) {}
    std::size_t at() const { return at_; }
    bool done() const { return at_ == stop_; }
    bool byte(std::uint8_t& v) {
        if (at_ >= stop_) return false;
        v = static_cast<unsigned char>(b_[at_++]);
        return true;
    }
    // Unsigned LEB128 of at most 64 bits; overlong or oversized forms are refused.
    bool varint(std::uint64_t& v) {
        // The inverse of put_varint: seven bits a byte, lowest group first, with the top bit set
        // while more bytes follow.
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b;
            if (!byte(b)) return false;
            const std::uint64_t part = b & 0x7Fu;
            // The tenth byte lands at bit 63, where only one bit still fits.
            if (shift == 63 && part > 1) return false;
            v |= part << shift;
            // A last byte of zero after others adds nothing to the value, so 80 00 is refused
            // while a lone 00 is a valid zero. Each value thus has one accepted form.
            if (!(b & 0x80u)) return !(b == 0 && shift > 0);
        }
        return false;
    }

  private:
    std::string_view b_;
    std::size_t at_, stop_;
};

// Times far beyond any game are refused, so that sums cannot overflow.
constexpr std::uint64_t largest_us = std::uint64_t{1} << 53;

// `t` starts at 0 and only grows, so the cast to unsigned is exact. `dt` is tested by itself
// first; the sum is then at most 2^54 and cannot wrap.
bool advance(std::int64_t& t, std::uint64_t dt) {
    if (dt > largest_us || static_cast<std::uint64_t>(t) + dt > largest_us) return false;
    t += static_cast<std::int64_t>(dt);
    return true;
}

bool read_records(std::string_view b, std::size_t stop, Replay& r, std::size_t& bad_at) {
    RecordReader in(b, header_size, stop);
    std::int64_t last = 0;
    std::uint64_t reads = 0;
    for (;;) {
        // Kept at the start of the current record, so that the error names the record and not the
        // byte inside it where reading stopped.
        bad_at = in.at();
        std::uint8_t tag;
        if (!in.byte(tag)) return false;  // no end record
        if (tag == tag_end) {
            std::uint8_t how;
            std::uint64_t index, count;
            // done() makes the end record finish exactly at the trailer; bytes between the two are
            // refused.
            if (!in.byte(how) || !in.varint(index) || !in.varint(count) || !in.done()) return false;
            // The range is checked before the cast to the enum below, and the stored total must
            // match the reads counted on the way.
            if (how > static_cast<std::uint8_t>(ReplayEnd::no_display) || count != reads)
                return false;
            r.end = static_cast<ReplayEnd>(how);
            const bool counted = r.end == ReplayEnd::at_tone || r.end == ReplayEnd::at_frame_end;
            // Tones and frame ends are counted from 1, so these two endings need an index above 0
            // and the others need exactly 0.
            if (counted != (index > 0)) return false;
            if (r.end == ReplayEnd::no_display && reads > 0) return false;
            r.end_index = index;
            return true;
        }
        const std::uint8_t kind = tag & 0xF0u, length = tag & 0x0Fu;
        if ((kind != 0 && kind != tag_run) || length > 2) return false;
        ReplayRun run;
        run.key.size = length;
        for (int i = 0; i < length; ++i)
            if (!in.byte(run.key.bytes[i])) return false;
        const bool is_run = kind == tag_run;
        std::uint64_t dt, span = 0;
        // A run of one is refused, since a single read has its own shorter form; for that form
        // `count` keeps its default of 1.
        if (is_run && (!in.varint(run.count) || run.count < 2)) return false;
        // A single read stores no span. It stays 0, which makes first_us and last_us equal.
        if (!in.varint(dt) || (is_run && !in.varint(span))) return false;
        if (!advance(last, dt)) return false;
        run.first_us = last;
        if (!advance(last, span)) return false;
        run.last_us = last;
        // Compares with the room left below 2^64, because the sum itself could wrap and then match
        // a false total.
        if (run.count > ~std::uint64_t{0} - reads) return false;
        reads += run.count;
        r.runs.push_back(run);
    }
}

// A complete, undamaged file followed by more bytes: something was appended.
bool whole_file_inside(std::string_view b) {
    // The strict comparison leaves at least one byte after the supposed trailer. The checksum
    // comes last in the test, so it is computed only where marker and length already agree.
    for (std::size_t tail = header_size; tail + trailer_size < b.size(); ++tail) {
        if (std::memcmp(b.data() + tail, end_marker, sizeof end_marker) == 0 &&
            u32_at(b, tail + 4) == tail && u32_at(b, tail + 8) == crc32_of(b.data(), tail + 8))
            return true;
    }
    return false;
}

bool valid_time(const TimeOfDay& t) {
    return t.hours < 24 && t.minutes < 60 && t.seconds < 60 && t.hundredths < 100;
}

}  // namespace

std::uint64_t Replay::reads() const {
    std::uint64_t n = 0;
    for (const ReplayRun& run : runs) n += run.count;
    return n;
}

// Whole seconds and the remainder are converted apart, so that the product with a million stays
// small even for long times. The result is rounded down.
std::int64_t time_to_us(std::int64_t t) {
    if (t < 0) return 0;
    return t / time_per_second * 1'000'000 + t % time_per_second * 1'000'000 / time_per_second;
}

std::int64_t us_to_time(std::int64_t us) {
    if (us < 0) return 0;
    return us / 1'000'000 * time_per_second + us % 1'000'000 * time_per_second / 1'000'000;
}

// Output, checksum and length advance together here. The length can't be had from out_, which
// take() empties.
void ReplayEncoder::put(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
    crc_.add(data, size);
    length_ += size;
}

// The loop tests at its end so that 0 still gives one byte. 300 gives AC 02: the low seven bits,
// 44, with the top bit set, then 2.
void ReplayEncoder::put_varint(std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7Fu;
        v >>= 7;
        if (v) b |= 0x80u;
        put_byte(b);
    } while (v);
}

void ReplayEncoder::begin(TimeOfDay time) {
    put(magic, sizeof magic);
    put_byte(replay_version & 0xFFu);
    put_byte(replay_version >> 8);
    put_byte(static_cast<std::uint8_t>(time.hours));
    put_byte(static_cast<std::uint8_t>(time.minutes));
    put_byte(static_cast<std::uint8_t>(time.seconds));
    put_byte(static_cast<std::uint8_t>(time.hundredths));
}

void ReplayEncoder::add(const ReplayRun& run) {
    const auto delta = [](std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to > from ? to - from : 0);
    };
    // A time earlier than the previous one is raised to it, so no difference is negative. With
    // last_us_ at 1000, a run from 900 to 1500 is stored as 0 and 500.
    const std::int64_t first = run.first_us > last_us_ ? run.first_us : last_us_;
    const std::int64_t last = run.last_us > first ? run.last_us : first;
    if (run.count > 1) {
        put_byte(tag_run | run.key.size);
        put(run.key.bytes, run.key.size);
        put_varint(run.count);
        put_varint(delta(last_us_, first));
        put_varint(delta(first, last));
    } else {
        put_byte(run.key.size);
        put(run.key.bytes, run.key.size);
        put_varint(delta(last_us_, first));
    }
    reads_ += run.count;
    last_us_ = last;
}

void ReplayEncoder::end(ReplayEnd how, std::uint64_t index) {
    put_byte(tag_end);
    put_byte(static_cast<std::uint8_t>(how));
    put_varint(index);
    put_varint(reads_);
    // Taken before the marker is added, so it equals the trailer's own offset, which decode_replay
    // compares with the place where it found the trailer.
    const std::uint64_t length = length_;
    put(end_marker, sizeof end_marker);
    std::string len;
    put_u32(len, static_cast<std::uint32_t>(length));
    put(len.data(), len.size());
    std::string crc;
    put_u32(crc, crc_.value());
    // Appended directly, since put() would feed the checksum into itself.
    out_ += crc;  // the checksum covers everything before itself
    length_ += crc.size();
}

// Only the buffer is emptied; checksum, length and last time carry on, so the blocks joined in
// order form one file.
std::string ReplayEncoder::take() {
    std::string out;
    out.swap(out_);
    return out;
}

std::string encode_replay(const Replay& replay) {
    ReplayEncoder e;
    e.begin(replay.time);
    for (const ReplayRun& run : replay.runs) e.add(run);
    e.end(replay.end, replay.end_index);
    return e.take();
}

bool decode_replay(std::string_view b, Replay& out, std::string& problem) {
    if (b.size() < sizeof magic || std::memcmp(b.data(), magic, sizeof magic) != 0) {
        problem = "is not a Volley replay";
        return false;
    }
    if (b.size() < sizeof magic + 2) {
        problem = "is truncated (it ends inside its header)";
        return false;
    }
    const unsigned version = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                    << 8;
    // Judged before length and checksum, so that a file of another version is reported as such and
    // not as damaged.
    if (version != replay_version) {
        problem = "is a replay of version " + std::to_string(version) +
                  "; this program reads version " + std::to_string(replay_version);
        return false;
    }
    // From here on `tail` is at least header_size, and the fixed offsets read below lie inside the
    // data.
    if (b.size() < header_size + trailer_size) {
        problem = "is truncated (it ends before its records end)";
        return false;
    }
    const std::size_t tail = b.size() - trailer_size;
    const bool marked = std::memcmp(b.data() + tail, end_marker, sizeof end_marker) == 0;
    if (!marked || u32_at(b, tail + 4) != tail) {
        // The file is refused either way; the scan only picks the message that fits.
        if (whole_file_inside(b))
            problem = "is corrupt (data after its end)";
        else if (!marked)
            problem = "is truncated (its end marker is missing)";
        else
            problem = "is corrupt (its length does not match its end marker)";
        return false;
    }
    if (u32_at(b, tail + 8) != crc32_of(b.data(), tail + 8)) {
        problem = "is corrupt (checksum mismatch)";
        return false;
    }
    // Filled apart from `out`, which stays untouched unless every check passes.
    Replay r;
    r.time = {static_cast<unsigned char>(b[10]), static_cast<unsigned char>(b[11]),
              static_cast<unsigned char>(b[12]), static_cast<unsigned char>(b[13])};
    if (!valid_time(r.time)) {
        problem = "is corrupt (its time of day is out of range)";
        return false;
    }
    std::size_t bad_at = 0;
    if (!read_records(b, tail, r, bad_at)) {
        problem = "is corrupt (bad record at byte " + std::to_string(bad_at) + ")";
        return false;
    }
    out = std::move(r);
    return true;
}

bool load_replay(const std::string& path, Replay& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read replay " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char buf[1 << 16];
    std::size_t n;
    bool too_large = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Tested after each block, so an endless input stops at most one buffer past the limit.
        if (bytes.size() > largest_file) {
            too_large = true;
            break;
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart. errno is
    // saved next because fclose may change it.
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read replay " + path + ": " + std::strerror(err);
        return false;
    }
    if (too_large) {
        error = path + " is too large to be a replay";
        return false;
    }
    std::string problem;
    if (!decode_replay(bytes, out, problem)) {
        error = path + " " + problem;
        return false;
    }
    return true;
}

}  // namespace volley
