// What a seek costs the replay player (the window's and the page's core) in a ten-minute game made
// by the tests' scripted player: a seek to a random moment, the step back and on that the window's
// keys make, the first pass over the whole game that makes the keyframes, and their memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "replay_player.h"
#include "scripted_replay.h"

using namespace volley;

namespace {

const Replay& ten_minutes() {
    static const Replay replay = [] {
        Replay r;
        std::string problem;
        if (!decode_replay(robust::scripted_replay(600, 3), r, problem)) std::abort();
        return r;
    }();
    return replay;
}

// A player that has been over the whole game once: every keyframe made.
std::unique_ptr<ReplayPlayer> indexed() {
    auto p = std::make_unique<ReplayPlayer>(ten_minutes());
    p->seek(std::numeric_limits<Time>::max());
    return p;
}

void keyframe_counters(benchmark::State& state, const ReplayPlayer& p) {
    state.counters["length_s"] = to_seconds(p.length());
    state.counters["keyframes"] = static_cast<double>(p.keyframes());
    state.counters["keyframe_every_s"] = to_seconds(p.keyframe_every());
    state.counters["keyframes_MiB"] =
        static_cast<double>(p.keyframes() * ReplayPlayer::keyframe_size()) / (1 << 20);
    state.counters["bound_MiB"] =
        static_cast<double>(p.limits().max_keyframes * ReplayPlayer::keyframe_size()) / (1 << 20);
}

void seek_to_random_moments(benchmark::State& state) {
    auto p = indexed();
    std::mt19937_64 dice(1);
    const auto length = static_cast<std::uint64_t>(p->length());
    double slowest_ms = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        const Time t = static_cast<Time>(dice() % length);
        const auto start = std::chrono::steady_clock::now();
        p->seek(t);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        slowest_ms = std::max(slowest_ms, took.count());
        benchmark::DoNotOptimize(p->screen().pixels().data());
    }
    state.counters["slowest_ms"] = slowest_ms;
    keyframe_counters(state, *p);
}
BENCHMARK(seek_to_random_moments)->Unit(benchmark::kMillisecond);

// Left and Right in the window: five seconds back, then on again.
void seek_back_and_on_5s(benchmark::State& state) {
    auto p = indexed();
    p->seek(p->length() / 2);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        p->seek(p->position() - 5 * time_per_second);
        p->seek(p->position() + 5 * time_per_second);
    }
    state.counters["at_s"] = to_seconds(p->position());
}
BENCHMARK(seek_back_and_on_5s)->Unit(benchmark::kMillisecond);

// Comma and period: a rally frame back and on, in the middle of the game.
void frame_back_and_on(benchmark::State& state) {
    auto p = indexed();
    p->seek(p->length() / 2);
    while (p->phase() != Phase::rally) p->frame_forward();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        p->frame_back();
        p->frame_forward();
    }
    state.counters["at_s"] = to_seconds(p->position());
}
BENCHMARK(frame_back_and_on)->Unit(benchmark::kMillisecond);

// The first pass: a player made and sought to the end, every keyframe made on the way (what a
// jump to the end costs the first time, and the cost of indexing a replay ahead).
void first_pass_over_the_game(benchmark::State& state) {
    std::unique_ptr<ReplayPlayer> p;
    for (auto _ : state) p = indexed();  // NOLINT(clang-analyzer-deadcode.DeadStores)
    keyframe_counters(state, *p);
}
BENCHMARK(first_pass_over_the_game)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
