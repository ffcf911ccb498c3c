// The timing log's file: one line per entry, "<kind> <ns> <value> [<key bytes in hex>]",
// both threads' entries merged and sorted by time.
#include "timing_log.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "output_file.h"

namespace volley {

namespace {
// Stamps events with the monotonic clock and keeps them in memory, so that no file is touched
// while the game runs. The loop's thread appends to loop_ and the audio callback to audio_, which
// is why neither needs a lock. write() reads both vectors without one, so it must run only after
// the callbacks have ended.
constexpr std::size_t max_entries = 4'000'000;  // about an hour of rally frames
}

TimingLog::TimingLog() {
    loop_.reserve(1 << 20);  // about 17 minutes of rally frames
    audio_.reserve(1 << 17);
}

std::int64_t TimingLog::monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void TimingLog::add(std::vector<Entry>& log, Entry e) {
    // A full log drops the new entry and keeps the old ones, so a long run loses its end, not its
    // start. The limit holds for each of the two logs separately.
    if (log.size() < max_entries) log.push_back(e);
}

// Only the pointer is stored, so the text must live until write() has run, as a string literal
// does.
void TimingLog::note(const char* what, std::int64_t value) {
    add(loop_, {monotonic_ns(), what, value, {}});
}
void TimingLog::key(const KeyText& key, bool kept) {
    add(loop_, {monotonic_ns(), kept ? "key" : "key-dropped", 0, key});
}
void TimingLog::present(std::int64_t frames_done) {
    add(loop_, {monotonic_ns(), "present", frames_done, {}});
}
void TimingLog::frame_end(std::int64_t frame) {
    add(loop_, {monotonic_ns(), "frame", frame, {}});
}
void TimingLog::key_read(std::int64_t frame, const KeyText& key) {
    add(loop_, {monotonic_ns(), "read", frame, key});
}
void TimingLog::phase(const char* name) {
    add(loop_, {monotonic_ns(), name, 0, {}});
}
void TimingLog::tone(Time start) {
    add(loop_, {monotonic_ns(), "tone", start, {}});
}
void TimingLog::audio_buffer(std::int64_t first_sample, bool silent) {
    add(audio_, {monotonic_ns(), silent ? "audio-silent" : "audio-buffer", first_sample, {}});
}

bool TimingLog::write(const std::string& path, std::string& error) const {
    std::vector<Entry> all(loop_);
    all.insert(all.end(), audio_.begin(), audio_.end());
    // Entries with equal times keep their order of insertion, the loop's before the audio
    // thread's.
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry& a, const Entry& b) { return a.ns < b.ns; });
    OutputFile out;
    if (!out.open(path, error)) return false;
    std::FILE* f = out.file();
    for (const Entry& e : all) {
        std::fprintf(f, "%s %lld %lld", e.kind, static_cast<long long>(e.ns),
                     static_cast<long long>(e.value));
        if (!e.key.empty()) {
            std::fputc(' ', f);
            // Two digits for each byte: Escape, 27, becomes "1b".
            for (int i = 0; i < e.key.size; ++i) std::fprintf(f, "%02x", e.key.bytes[i]);
        }
        std::fputc('\n', f);
    }
    return out.commit(error);
}

}  // namespace volley
