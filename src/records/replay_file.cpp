// Every check of a file is made before any of it is believed: size, magic, version, end marker,
// length, checksum, then the records one by one. Each check is one pass, whatever the bytes.
#include "replay_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "system.h"
#include "timebase.h"

namespace volley {

namespace {

// The layout is this magic, two version bytes, four time bytes, the records, an end record, then
// the trailer. Numbers of fixed width are stored low byte first.
constexpr char magic[8] = {'V', 'O', 'L', 'L', 'E', 'Y', 'R', 'P'};
constexpr std::string_view end_marker = "VEND";
constexpr std::size_t version_end = sizeof magic + 2;
constexpr std::size_t header_size = ReplayEncoder::header_bytes;
// Four bytes of marker, four for the number of bytes before the marker, four of checksum.
constexpr std::size_t trailer_size = 12;

// One read: the text's length (0..2). A run of reads of one text: 0x10 + its length.
constexpr std::uint8_t tag_run = 0x10;
// Would also split into a kind and a length, so read_record has to test for it before taking the
// tag apart.
constexpr std::uint8_t tag_end = 0xFF;

// Starts from the highest byte, so the first byte ends up lowest: 2C 01 00 00 gives 300. The
// caller makes sure that four bytes are there.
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
    // Holds only a view, so the bytes have to outlive the reader. `stop` is the first offset not
    // to be read and must lie within the view.
    RecordReader(std::string_view b, std::size_t at, std::size_t stop)
        : b_(b), at_(at), stop_(stop) {}
    std::size_t at() const { return at_; }
    bool done() const { return at_ == stop_; }
    // The one place that touches the bytes and checks `stop_`. Varints and texts go through it, so
    // a record cut short fails here instead of running on into the trailer.
    bool byte(std::uint8_t& v) {
        if (at_ >= stop_) return false;
        v = static_cast<unsigned char>(b_[at_++]);
        return true;
    }
    // Unsigned LEB128 of at most 64 bits; overlong or oversized forms are refused.
    bool varint(std::uint64_t& v) {
        v = 0;
        // Seven bits a byte, lowest first, in at most ten bytes: AC 02 is 0x2C + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b;
            if (!byte(b)) return false;
            const std::uint64_t part = b & 0x7Fu;
            // The tenth byte has room for bit 63 alone; a larger part would lose bits in the
            // shift.
            if (shift == 63 && part > 1) return false;
            v |= part << shift;
            // A last byte of zero adds nothing, so it is overlong, except as the first byte, where
            // it is the number 0 itself.
            if (!(b & 0x80u)) return b != 0 || shift <= 0;
        }
        // The tenth byte still asked for another one.
        return false;
    }

  private:
    std::string_view b_;
    std::size_t at_, stop_;
};

// Sums stay at or below `largest`, so that they cannot overflow.
bool advance(std::int64_t& t, std::uint64_t dt, std::int64_t largest) {
    const auto top = static_cast<std::uint64_t>(largest);
    // `dt` is compared alone first: with `t` and `dt` both at most `largest`, the unsigned sum
    // cannot wrap. `t` must not be negative on entry, and is left as it was when the sum is
    // refused.
    if (dt > top || static_cast<std::uint64_t>(t) + dt > top) return false;
    t += static_cast<std::int64_t>(dt);
    return true;
}

// `bad` covers both a record that breaks a rule and one cut off by the end of the range.
enum class Record { run, end, bad };

// One record; `last` is the moment of the read before it, and becomes the run's last.
Record read_record(RecordReader& in, std::int64_t& last, std::int64_t largest_us, ReplayRun& run) {
    std::uint8_t tag;
    if (!in.byte(tag)) return Record::bad;
    if (tag == tag_end) return Record::end;
    // The high half tells the kind, the low half the text's length: 0x12 is a run of a two-byte
    // text, 0x01 a single read of one byte.
    const std::uint8_t kind = tag & 0xF0u, length = tag & 0x0Fu;
    if ((kind != 0 && kind != tag_run) || length > 2) return Record::bad;
    // A single read stores no count, so its count is the default one of ReplayRun. The reset also
    // clears what the caller's last record left behind.
    run = ReplayRun{};
    run.key.size = length;
    for (int i = 0; i < length; ++i)
        if (!in.byte(run.key.bytes[i])) return Record::bad;
    const bool is_run = kind == tag_run;
    std::uint64_t dt, span = 0;
    // A run of one is refused because the encoder writes it as a single read.
    if (is_run && (!in.varint(run.count) || run.count < 2)) return Record::bad;
    if (!in.varint(dt) || (is_run && !in.varint(span))) return Record::bad;
    // `dt` leads from the read before to the first of this run, `span` from there to its last.
    // With the last read at 500, a `dt` of 100 and a `span` of 50 give 600 and 650. A single read
    // has a span of 0, so both moments are the same.
    if (!advance(last, dt, largest_us)) return Record::bad;
    run.first_us = last;
    if (!advance(last, span, largest_us)) return Record::bad;
    run.last_us = last;
    return Record::run;
}

// A complete, undamaged file followed by more bytes: something was appended. The checksum runs
// along with the search, so that a file full of false end markers costs one pass.
bool whole_file_inside(std::string_view b) {
    // Every candidate's checksum covers the bytes from 0 to the end of its length field, so the
    // sum for one is a prefix of the sum for the next and only the bytes between are added.
    Crc32 crc;
    std::size_t summed = 0;
    for (std::size_t tail = b.find(end_marker, header_size);
         tail != std::string_view::npos && tail + trailer_size < b.size();
         tail = b.find(end_marker, tail + 1)) {
        // A true marker is followed by its own offset. This cheap test drops chance matches before
        // anything is summed.
        if (u32_at(b, tail + 4) != tail) continue;
        crc.add(b.data() + summed, tail + 8 - summed);
        summed = tail + 8;
        if (u32_at(b, tail + 8) == crc.value()) return true;
    }
    return false;
}

// Only upper bounds are tested: the fields come from unsigned bytes and cannot be negative.
bool valid_time(const TimeOfDay& t) {
    return t.hours < 24 && t.minutes < 60 && t.seconds < 60 && t.hundredths < 100;
}

// The problems that the first bytes alone show, for a reader that has only those yet.
bool header_problem(std::string_view b, std::string& problem) {
    // False means no problem so far, which includes too few bytes to tell; check reports short
    // files itself.
    if (b.size() < sizeof magic) return false;
    if (std::memcmp(b.data(), magic, sizeof magic) != 0) {
        problem = "is not a Volley replay";
        return true;
    }
    if (b.size() < version_end) return false;
    const unsigned version = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9])
                                                                    << 8;
    if (version != replay_version) {
        problem = "is a replay of version " + std::to_string(version) +
                  "; this program reads version " + std::to_string(replay_version);
        return true;
    }
    return false;
}

}  // namespace

// Checks a whole file and fills a replay from it.
class ReplayReader {
  public:
    // Keeps a reference to the limits and a view of the bytes, so both must outlive the reader.
    ReplayReader(std::string_view b, const ReplayLimits& limits) : b_(b), limits_(limits) {}

    bool check(Replay& r, std::string& problem);
    // Takes over the whole file's buffer. The record offsets that check set count from the file's
    // start, so they still hold.
    static void keep(Replay& r, std::vector<char> bytes) { r.bytes_ = std::move(bytes); }
    // Copies the records alone and moves the offsets to match. The view must be the one that check
    // accepted, as its offsets are used to cut it.
    static void keep_records(Replay& r, std::string_view b) {
        const std::string_view records =
            b.substr(r.records_begin_, r.records_end_ - r.records_begin_);
        r.bytes_.assign(records.begin(), records.end());
        r.records_begin_ = 0;
        r.records_end_ = records.size();
    }

  private:
    bool read_records(Replay& r, std::string& problem);

    std::string_view b_;
    const ReplayLimits& limits_;
};

bool ReplayReader::read_records(Replay& r, std::string& problem) {
    const std::size_t stop = b_.size() - trailer_size;
    RecordReader in(b_, header_size, stop);
    std::int64_t last = 0;
    std::uint64_t reads = 0;
    // Names the byte where the record starts, not the one inside it that failed.
    const auto bad = [&](std::size_t at) {
        problem = "is corrupt (bad record at byte " + std::to_string(at) + ")";
        return false;
    };
    for (;;) {
        const std::size_t at = in.at();
        ReplayRun run;
        const Record kind = read_record(in, last, limits_.us, run);
        if (kind == Record::bad) return bad(at);
        if (kind == Record::run) {
            // Subtracting keeps a huge count from overflowing the sum; `reads` never exceeds the
            // limit, so the difference cannot wrap.
            if (run.count > limits_.reads - reads) {
                problem = "is implausible (more than " + std::to_string(limits_.reads) + " reads)";
                return false;
            }
            reads += run.count;
            continue;
        }
        std::uint8_t how;
        std::uint64_t index, count;
        // The end record has to finish exactly where the trailer starts, so nothing can hide
        // between them.
        if (!in.byte(how) || !in.varint(index) || !in.varint(count) || !in.done()) return bad(at);
        if (how > static_cast<std::uint8_t>(ReplayEnd::no_display) || count != reads)
            return bad(at);
        const auto end = static_cast<ReplayEnd>(how);
        const bool counted = end == ReplayEnd::at_tone || end == ReplayEnd::at_frame_end;
        // A stop at a tone or a frame end is numbered from 1; the other ends must carry 0.
        if (counted != (index > 0)) return bad(at);
        // Without a display no read can have taken place.
        if (end == ReplayEnd::no_display && reads > 0) return bad(at);
        r.end = end;
        r.end_index = index;
        r.reads_ = reads;
        r.records_begin_ = header_size;
        // Stops short of the end record, so a cursor over this range meets only reads and runs.
        r.records_end_ = at;
        return true;
    }
}

bool ReplayReader::check(Replay& r, std::string& problem) {
    const std::string_view b = b_;
    if (b.size() > limits_.bytes) {
        problem = "is too large to be a replay";
        return false;
    }
    // Comes before the length checks, so a short file of another version is reported as that and
    // not as truncated.
    if (header_problem(b, problem)) return false;
    if (b.size() < sizeof magic) {
        problem = "is not a Volley replay";
        return false;
    }
    if (b.size() < version_end) {
        problem = "is truncated (it ends inside its header)";
        return false;
    }
    // The offsets below are taken back from the end; a shorter file would make them wrap or
    // overlap the header.
    if (b.size() < header_size + trailer_size) {
        problem = "is truncated (it ends before its records end)";
        return false;
    }
    const std::size_t tail = b.size() - trailer_size;
    const bool marked = b.substr(tail, end_marker.size()) == end_marker;
    if (!marked || u32_at(b, tail + 4) != tail) {
        // Appended bytes also push the marker from its place, so this is asked before the file is
        // called truncated.
        if (whole_file_inside(b))
            problem = "is corrupt (data after its end)";
        else if (!marked)
            problem = "is truncated (its end marker is missing)";
        else
            problem = "is corrupt (its length does not match its end marker)";
        return false;
    }
    // Covers all but the checksum's own four bytes, as the encoder sums it.
    if (u32_at(b, tail + 8) != crc32_of(b.data(), tail + 8)) {
        problem = "is corrupt (checksum mismatch)";
        return false;
    }
    r.time = {static_cast<unsigned char>(b[10]), static_cast<unsigned char>(b[11]),
              static_cast<unsigned char>(b[12]), static_cast<unsigned char>(b[13])};
    if (!valid_time(r.time)) {
        problem = "is corrupt (its time of day is out of range)";
        return false;
    }
    return read_records(r, problem);
}

// Needs records that check has accepted, since the result of read_record is not looked at. The
// position and the last moment carry over between calls, because each record holds only
// differences.
bool ReplayCursor::next(ReplayRun& run) {
    if (done()) return false;
    RecordReader in(records_, at_, records_.size());
    // Checked when read: only the arithmetic is needed here.
    read_record(in, last_us_, std::numeric_limits<std::int64_t>::max(), run);
    at_ = in.at();
    return true;
}

std::vector<ReplayRun> replay_runs(const Replay& replay) {
    std::vector<ReplayRun> runs;
    ReplayCursor cursor(replay);
    for (ReplayRun run; cursor.next(run);) runs.push_back(run);
    return runs;
}

// Whole seconds and the rest are converted apart, so that the rest times a million stays near
// 1.2e15. 1,789,773,000 units are one second and 596,591,000 over, giving 1,500,000. Fractions are
// dropped.
std::int64_t time_to_us(std::int64_t t) {
    if (t < 0) return 0;
    return t / time_per_second * 1'000'000 + t % time_per_second * 1'000'000 / time_per_second;
}

// The same split the other way, also rounding down: 1 microsecond gives 1193 units.
std::int64_t us_to_time(std::int64_t us) {
    if (us < 0) return 0;
    return us / 1'000'000 * time_per_second + us % 1'000'000 * time_per_second / 1'000'000;
}

// Keeps the output, the checksum and the length in step; bytes added to `out_` directly would be
// missing from the other two.
void ReplayEncoder::put(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
    crc_.add(data, size);
    length_ += size;
}

void ReplayEncoder::put_varint(std::uint64_t v) {
    // The test comes last so that 0 still writes its one byte.
    do {
        std::uint8_t b = v & 0x7Fu;
        v >>= 7;
        if (v) b |= 0x80u;
        put_byte(b);
    } while (v);
}

// Must come first and once: the reader finds these fields at fixed offsets, the version's low byte
// at 8 and the time at 10 to 13.
void ReplayEncoder::begin(TimeOfDay time) {
    put(magic, sizeof magic);
    put_byte(replay_version & 0xFFu);
    put_byte(replay_version >> 8);
    put_byte(static_cast<std::uint8_t>(time.hours));
    put_byte(static_cast<std::uint8_t>(time.minutes));
    put_byte(static_cast<std::uint8_t>(time.seconds));
    put_byte(static_cast<std::uint8_t>(time.hundredths));
}

// The count must be at least 1, and a single read must have equal first and last moments, as only
// one difference is stored for it.
void ReplayEncoder::add(const ReplayRun& run) {
    const auto delta = [](std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to > from ? to - from : 0);
    };
    // Moments never run backwards or past the limit, which the reader would refuse. After a read
    // at 500, a run from 450 to 700 is stored as 500 to 700, with differences 0 and 200.
    // `last_us_` stays within the limit, so the clamp's bounds are in order.
    const std::int64_t first = std::clamp(run.first_us, last_us_, limits_.us);
    const std::int64_t last = std::clamp(run.last_us, first, limits_.us);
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
    // Taken before the marker is written, so it is the marker's own offset, which the reader
    // compares it with.
    const std::uint64_t length = length_;
    put(end_marker.data(), end_marker.size());
    std::string len;
    put_u32(len, static_cast<std::uint32_t>(length));
    put(len.data(), len.size());
    std::string crc;
    put_u32(crc, crc_.value());
    out_ += crc;  // the checksum covers everything before itself
    length_ += crc.size();
}

// Empties only the output. Length, checksum, read count and last moment run on, so blocks taken
// one after another join into one valid file.
std::string ReplayEncoder::take() {
    std::string out;
    out.swap(out_);
    return out;
}

std::string encode_replay(const Replay& replay) {
    ReplayEncoder e;
    e.begin(replay.time);
    ReplayCursor cursor(replay);
    for (ReplayRun run; cursor.next(run);) e.add(run);
    e.end(replay.end, replay.end_index);
    return e.take();
}

std::string encode_replay(TimeOfDay time, const std::vector<ReplayRun>& runs, ReplayEnd end,
                          std::uint64_t end_index) {
    ReplayEncoder e;
    e.begin(time);
    for (const ReplayRun& run : runs) e.add(run);
    e.end(end, end_index);
    return e.take();
}

bool decode_replay(std::string_view bytes, Replay& out, std::string& problem,
                   const ReplayLimits& limits) {
    Replay r;
    // `out` is assigned only after every check has passed; on failure it keeps its old value and
    // `problem` says why.
    if (!ReplayReader(bytes, limits).check(r, problem)) return false;
    ReplayReader::keep_records(r, bytes);
    out = std::move(r);
    return true;
}

namespace {

// The file's bytes, no more than one past the limit; a regular file in one buffer of its size.
bool read_replay_bytes(int fd, const ReplayLimits& limits, std::vector<char>& bytes,
                       std::string& problem, int& err) {
    // Fails in two ways: `problem` is set when the content is refused, `err` when a system call
    // failed. The caller tells them apart by an empty `problem`.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        err = errno;
        return false;
    }
    // The extra byte lets a file over the limit show itself; check then refuses it by its size.
    const std::uint64_t most = limits.bytes + 1;
    // The first buffer for a pipe or other source whose size is not known beforehand.
    std::size_t want = 1 << 16;
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > limits.bytes) {
            problem = "is too large to be a replay";
            return false;
        }
        // A file of 5000 bytes gets 5001, so the read that returns 0 still has room and the buffer
        // need not grow.
        want = static_cast<std::size_t>(st.st_size) + 1;  // room to see the end in place
    }
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want, most)));
    std::size_t have = 0;
    bool header_seen = false;
    for (;;) {
        if (have == bytes.capacity()) {
            if (have >= most) break;  // one byte past the limit: too large
            // Grows as a vector would, but never past the limit.
            bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(2 * have, most)));
        }
        // read writes into the vector's elements, so they must exist first; `have` tells how many
        // are real.
        bytes.resize(bytes.capacity());
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            // A signal interrupted the call before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (!header_seen) {
            // Another magic or version is refused at once, without reading the rest.
            if (header_problem({bytes.data(), have}, problem)) return false;
            // Once the version bytes have been looked at, more data cannot change the answer.
            header_seen = have >= version_end;
        }
    }
    // Cuts off the unused zeros, which would otherwise count as file content and displace the
    // trailer.
    bytes.resize(have);
    return true;
}

}  // namespace

bool load_replay(const std::string& path, Replay& out, std::string& error,
                 const ReplayLimits& limits) {
    const int fd = os::open_for_reading(path);
    if (fd < 0) {
        error = "cannot read replay " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> bytes;
    std::string problem;
    int err = 0;
    // The error number comes back in `err` because the close that follows may change errno.
    const bool read = read_replay_bytes(fd, limits, bytes, problem, err);
    ::close(fd);
    // With a `problem` set, the file was readable but refused, and the message at the end reports
    // it.
    if (!read && problem.empty()) {
        error = "cannot read replay " + path + ": " + std::strerror(err);
        return false;
    }
    Replay r;
    if (read && ReplayReader({bytes.data(), bytes.size()}, limits).check(r, problem)) {
        // The check's view is finished with by now, so the buffer can be moved without a copy.
        ReplayReader::keep(r, std::move(bytes));
        out = std::move(r);
        return true;
    }
    error = path + " " + problem;
    return false;
}

}  // namespace volley
