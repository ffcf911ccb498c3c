// Speed of one rally frame of the real game on the headless platform, beside a bare loop that does
// only a frame's boxes, probes and roll: the game's own frame should come close to the bare loop.
// And the price of a call that may wait, which a rally frame makes twice.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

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
BENCHMARK(rally_frame_of_the_game);

// What a rally frame pays for being resumable: a call of a routine that may wait but does not,
// on the game's stack of frames, beside a plain call of the same work.
struct Counter {
    FrameStack frames;
    int count = 0;
};
[[gnu::noinline]] Task<int> count_up_routine(Counter& c) {
    co_return ++c.count;
}
[[gnu::noinline]] int count_up(Counter& c) {
    return ++c.count;
}
Task<int> call_routines(Counter& c, benchmark::State& bench) {
    int sum = 0;
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        sum += co_await count_up_routine(c);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    co_return sum;
}
void call_of_a_routine_that_may_wait(benchmark::State& bench) {
    Counter c;
    const Task<int> run = call_routines(c, bench);
    benchmark::DoNotOptimize(run.result());
}
BENCHMARK(call_of_a_routine_that_may_wait);
void plain_call(benchmark::State& bench) {
    Counter c;
    int sum = 0;
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        sum += count_up(c);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(plain_call);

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
BENCHMARK(bare_frame_loop);

}  // namespace

BENCHMARK_MAIN();
