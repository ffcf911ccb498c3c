// Speed of one rally frame of the real game on the headless platform, beside a bare loop that does
// only a frame's boxes, probes and roll (the game's own frame should come close to it) and the
// frame as it was before the game's routines could wait. And the price of a coroutine's call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "frame_before_coroutines.h"
#include "game.h"
#include "sim_host.h"

using namespace volley;

namespace {

// The console with no key waiting after the serve's space: every frame reads the empty text.
// Each step is one rally frame, driven as every front end drives the game.
void rally_frame_of_the_game(benchmark::State& bench) {
    SimHost host({10, 0, 0, 0});
    Platform platform(host);
    auto game = std::make_unique<Game>(platform);
    GameRunner runner(*game);
    platform.keyboard().push(KeyText::character(' '));
    // The first serve is level: the ball crosses back and forth for ever.
    while (runner.step().kind != Need::Kind::frame) {
        if (runner.over()) {
            bench.SkipWithError("the game ended before its rally");
            return;
        }
    }
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        host.advance_to(host.now() + time_per_ms);
        if (runner.step().kind != Need::Kind::frame) bench.SkipWithError("the rally ended");
    }
    benchmark::DoNotOptimize(game->state);
    bench.SetItemsProcessed(bench.iterations());
}

// The same frame as it was before the game's routines could wait (commit 075acc2), called as its
// benchmark called it then: one plain call a frame, no driver.
void rally_frame_before_the_coroutines(benchmark::State& bench) {
    auto rally = before_coroutines::start_rally();
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        if (!before_coroutines::play_frame(*rally)) bench.SkipWithError("the rally ended");
    }
    bench.SetItemsProcessed(bench.iterations());
}

// What a routine that may wait pays for being a coroutine: a call of one that does not wait, its
// frame on the game's stack of frames, beside a plain call of the same work. The rally's routines
// are plain calls (resumable.h); the serve's and the point's pay this.
[[gnu::noinline]] Task<int> count_up_routine(Game& /*game*/, int* count) {
    co_return ++*count;
}
[[gnu::noinline]] int count_up(int* count) {
    return ++*count;
}
void call_of_a_routine_that_may_wait(benchmark::State& bench) {
    SimHost host({10, 0, 0, 0});
    Platform platform(host);
    auto game = std::make_unique<Game>(platform);
    int count = 0, sum = 0;
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        sum += count_up_routine(*game, &count).result();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    bench.SetItemsProcessed(bench.iterations());
}
void plain_call(benchmark::State& bench) {
    int count = 0, sum = 0;
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        sum += count_up(&count);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    bench.SetItemsProcessed(bench.iterations());
}

// The same work done plainly on a byte array: four boxes, one probe and one roll a frame.
void bare_frame_loop(benchmark::State& bench) {
    static std::uint8_t screen[350][640];
    auto box = [](int x1, int y1, int x2, int y2, std::uint8_t colour) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) screen[y][x] = colour;
    };
    RandomGenerator dice;
    float x = 25.0f;
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        box(15, 148, 19, 172, 15);
        box(623, 148, 627, 172, 15);
        const int cx = static_cast<int>(x);
        box(cx - 2, 158, cx + 2, 162, 0);
        x = x < 600.0f ? x + 0.2f : 25.0f;
        const int hit = screen[160][static_cast<int>(x) + 4];
        box(static_cast<int>(x) - 2, 158, static_cast<int>(x) + 2, 162, 15);
        const float roll = dice.random_unit() * 4.0f;
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(roll);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
}

}  // namespace

// --frames=N runs every benchmark exactly N times, so that two counts of instructions differ only
// by frames (bench/count_frame_instructions.sh).
int main(int argc, char** argv) {
    benchmark::IterationCount frames = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 9) != "--frames=") continue;
        frames = std::strtoll(argv[i] + 9, nullptr, 10);
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    const struct {
        const char* name;
        void (*run)(benchmark::State&);
    } benchmarks[] = {
        {"rally_frame_of_the_game", rally_frame_of_the_game},
        {"rally_frame_before_the_coroutines", rally_frame_before_the_coroutines},
        {"call_of_a_routine_that_may_wait", call_of_a_routine_that_may_wait},
        {"plain_call", plain_call},
        {"bare_frame_loop", bare_frame_loop},
    };
    for (const auto& b : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(b.name, b.run);
        if (frames > 0) registered->Iterations(frames);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
