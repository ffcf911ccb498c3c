// The timing log's file: one line per entry, "<kind> <ns> <value> [<key bytes in hex>]",
// all threads' entries merged and sorted by time.
#include "stats.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace volley {

namespace {
// The limit holds for each of the three logs by itself.
constexpr std::size_t max_entries = 4'000'000;  // about an hour of rally frames
}

Stats::Stats() {
    game_.reserve(1 << 20);  // about 17 minutes of rally frames
    main_.reserve(1 << 16);
    audio_.reserve(1 << 17);
}

std::int64_t Stats::monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so that a 32-bit tv_sec cannot overflow.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Once a log is full, later entries are dropped without notice and the earliest ones are kept.
void Stats::add(std::vector<Entry>& log, Entry e) {
    if (log.size() < max_entries) log.push_back(e);
}

// Only the pointer `what` is stored, so its string must live until write(). The time is read under
// the lock, which keeps the entries of main_ in time order.
void Stats::note(const char* what, std::int64_t value) {
    std::lock_guard lock(notes_mutex_);
    add(main_, {monotonic_ns(), what, value, {}});
}
void Stats::key(const KeyText& key, bool kept) {
    std::lock_guard lock(notes_mutex_);
    add(main_, {monotonic_ns(), kept ? "key" : "key-dropped", 0, key});
}
void Stats::present(std::int64_t frames_done) {
    std::lock_guard lock(notes_mutex_);
    add(main_, {monotonic_ns(), "present", frames_done, {}});
}
// No lock here or in the other calls that add to game_: that log belongs to one thread, and so
// does audio_.
void Stats::frame_end(std::int64_t frame) {
    add(game_, {monotonic_ns(), "frame", frame, {}});
}
void Stats::key_read(std::int64_t frame, const KeyText& key) {
    add(game_, {monotonic_ns(), "read", frame, key});
}
void Stats::phase(const char* name) {
    add(game_, {monotonic_ns(), name, 0, {}});
}
void Stats::audio_buffer(std::int64_t first_sample, bool silent) {
    add(audio_, {monotonic_ns(), silent ? "audio-silent" : "audio-buffer", first_sample, {}});
}
void Stats::tone(Time start) {
    add(game_, {monotonic_ns(), "tone", start, {}});
}

// Copies all three logs without locking, hence the need for the other threads to be done.
bool Stats::write(const std::string& path) const {
    std::vector<Entry> all(main_);
    all.insert(all.end(), game_.begin(), game_.end());
    all.insert(all.end(), audio_.begin(), audio_.end());
    // Entries with equal times keep the order of joining: main, game, audio, and within each the
    // order they were added.
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry& a, const Entry& b) { return a.ns < b.ns; });
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const Entry& e : all) {
        std::fprintf(f, "%s %lld %lld", e.kind, static_cast<long long>(e.ns),
                     static_cast<long long>(e.value));
        if (!e.key.empty()) {
            std::fputc(' ', f);
            // Two digits for each byte with no gaps, so the bytes 1b 5b 41 are written as
            // "1b5b41".
            for (int i = 0; i < e.key.size; ++i) std::fprintf(f, "%02x", e.key.bytes[i]);
        }
        std::fputc('\n', f);
    }
    // fclose writes out what is still buffered, so a failure at that point also returns false.
    return std::fclose(f) == 0;
}

}  // namespace volley
