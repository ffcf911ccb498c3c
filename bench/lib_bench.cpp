// What a program pays to step the game through libvolley: rally frames a second through
// volley_step, one step a read with the paddle following the ball (compare frame_bench's
// rally_frame_of_the_game, the game driven bare), and the price of a snapshot's save and of its
// restore into the same game.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "volley/volley.h"

namespace {

const std::uint8_t up[] = {'q'}, down[] = {'a'}, space[] = {' '};

volley_game* serving_game() {
    volley_game* g = nullptr;
    if (volley_new("10:00:00.00", &g) != VOLLEY_OK) return nullptr;
    volley_step(g, space, 1, nullptr);
    return g;
}

// One step of a player that follows the ball's row; a point's pause and the next serve are a
// space each.
void follow_the_ball(volley_game* g, bool move = true) {
    volley_state s;
    volley_get_state(g, &s);
    const volley_phase phase = volley_phase_of(g);
    if (phase != VOLLEY_PHASE_RALLY) {
        volley_step(g, space, 1, nullptr);
        return;
    }
    const std::uint8_t* key = nullptr;
    if (move && s.ball_y < s.player_y - 5.0f) key = up;
    if (move && s.ball_y > s.player_y + 5.0f) key = down;
    volley_step(g, key, key ? 1 : 0, nullptr);
}

// Still, the paddle leaves the level first serve crossing for ever, as in frame_bench: the
// difference is the price of the interface alone.
void rally_frames_through_volley_step(benchmark::State& bench, bool move) {
    volley_game* g = serving_game();
    if (!g) {
        bench.SkipWithError("no game");
        return;
    }
    const std::uint64_t frames_before = volley_frames(g);
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        follow_the_ball(g, move);
        if (volley_ended(g)) {
            bench.SkipWithError("the game ended");
            break;
        }
    }
    // Items are rally frames: the steps at a point's pause and serve make none.
    bench.SetItemsProcessed(static_cast<std::int64_t>(volley_frames(g) - frames_before));
    volley_free(g);
}
BENCHMARK_CAPTURE(rally_frames_through_volley_step, following_the_ball, true);
BENCHMARK_CAPTURE(rally_frames_through_volley_step, paddle_still, false);

// A game some way into play, as a search or a branching agent saves it.
volley_game* game_in_play() {
    volley_game* g = serving_game();
    for (int i = 0; g && i < 20000; ++i) follow_the_ball(g);
    return g;
}

void save_of_a_snapshot(benchmark::State& bench) {
    volley_game* g = game_in_play();
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        volley_snapshot* s = nullptr;
        if (volley_save(g, &s) != VOLLEY_OK) bench.SkipWithError(volley_message(g));
        benchmark::DoNotOptimize(s);
        volley_snapshot_free(s);
    }
    bench.SetItemsProcessed(bench.iterations());
    volley_free(g);
}
BENCHMARK(save_of_a_snapshot);

void restore_into_the_same_game(benchmark::State& bench) {
    volley_game* g = game_in_play();
    volley_snapshot* s = nullptr;
    volley_save(g, &s);
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        if (volley_restore(g, s) != VOLLEY_OK) bench.SkipWithError(volley_message(g));
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    volley_snapshot_free(s);
    volley_free(g);
}
BENCHMARK(restore_into_the_same_game);

// A branching agent's round: back to the snapshot, then 100 frames down another branch.
void restore_and_100_frames(benchmark::State& bench) {
    volley_game* g = game_in_play();
    volley_snapshot* s = nullptr;
    volley_save(g, &s);
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        volley_restore(g, s);
        for (int i = 0; i < 100; ++i) follow_the_ball(g);
    }
    bench.SetItemsProcessed(bench.iterations());
    volley_snapshot_free(s);
    volley_free(g);
}
BENCHMARK(restore_and_100_frames);

}  // namespace

BENCHMARK_MAIN();
