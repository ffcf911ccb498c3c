// What a program pays to step the game through libvolley: rally frames a second through
// volley_step, one step a read with the paddle following the ball (compare frame_bench's
// rally_frame_of_the_game, the game driven bare), and the price of a snapshot's save, of its
// restore into the same game and of its memory, early and late in a game, with the record of
// reads and without.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "volley/volley.h"

namespace {

const std::uint8_t up[] = {'q'}, down[] = {'a'}, space[] = {' '};

volley_game* serving_game(std::uint64_t flags = 0) {
    volley_options o{};
    o.size = sizeof o;
    o.time_of_day = "10:00:00.00";
    o.flags = flags;
    volley_game* g = nullptr;
    if (volley_new_with(&o, &g) != VOLLEY_OK) return nullptr;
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

// A player that holds a key for a few reads, then another, at random: points are won and lost
// and the record grows as a real game's does (following the ball, the rally may never end).
struct Wanderer {
    std::uint32_t seed = 12345;
    int left = 0;
    const std::uint8_t* key = nullptr;

    void step(volley_game* g) {
        if (volley_phase_of(g) != VOLLEY_PHASE_RALLY) {
            volley_step(g, space, 1, nullptr);
            return;
        }
        if (left-- <= 0) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            static const std::uint8_t* const keys[] = {nullptr, up, down, up, down};
            key = keys[seed % 5];
            left = static_cast<int>(seed >> 8 & 7);
        }
        volley_step(g, key, key ? 1 : 0, nullptr);
    }
};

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

struct GameFree {
    void operator()(volley_game* g) const { volley_free(g); }
};
using GamePtr = std::unique_ptr<volley_game, GameFree>;

// A game played to `reads` reads, with or without its record: made once for every benchmark
// that asks, since ten million reads take seconds to play.
volley_game* game_at(std::int64_t reads, bool record) {
    static std::map<std::pair<std::int64_t, bool>, GamePtr> games;
    GamePtr& g = games[{reads, record}];
    if (!g) {
        g.reset(serving_game(record ? 0 : VOLLEY_NO_RECORD));
        Wanderer player;
        while (g && !volley_ended(g.get()) &&
               volley_reads(g.get()) < static_cast<std::uint64_t>(reads))
            player.step(g.get());
    }
    return g && !volley_ended(g.get()) ? g.get() : nullptr;
}

// What a snapshot holds of its own, and the record it shares, as counters.
void count_bytes(benchmark::State& bench, volley_game* g, const volley_snapshot* s) {
    bench.counters["snapshot_bytes"] = static_cast<double>(volley_snapshot_bytes(s));
    std::size_t record = 0;
    if (volley_replay_bytes(g, nullptr, 0, &record) == VOLLEY_ERROR_SNAPSHOT) record = 0;
    bench.counters["record_bytes"] = static_cast<double>(record);
}

void save_of_a_snapshot(benchmark::State& bench) {
    volley_game* g = game_at(bench.range(0), bench.range(1) != 0);
    if (!g) {
        bench.SkipWithError("the game ended");
        return;
    }
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        volley_snapshot* s = nullptr;
        if (volley_save(g, &s) != VOLLEY_OK) bench.SkipWithError(volley_message(g));
        benchmark::DoNotOptimize(s);
        volley_snapshot_free(s);
    }
    volley_snapshot* s = nullptr;
    volley_save(g, &s);
    count_bytes(bench, g, s);
    volley_snapshot_free(s);
    bench.SetItemsProcessed(bench.iterations());
}

void restore_into_the_same_game(benchmark::State& bench) {
    volley_game* g = game_at(bench.range(0), bench.range(1) != 0);
    if (!g) {
        bench.SkipWithError("the game ended");
        return;
    }
    volley_snapshot* s = nullptr;
    volley_save(g, &s);
    for (auto _ : bench) {  // NOLINT(clang-analyzer-deadcode.DeadStores): benchmark idiom
        if (volley_restore(g, s) != VOLLEY_OK) bench.SkipWithError(volley_message(g));
        benchmark::ClobberMemory();
    }
    count_bytes(bench, g, s);
    bench.SetItemsProcessed(bench.iterations());
    volley_snapshot_free(s);
}

// At a thousand, a million and ten million reads, with the record (1) and without (0).
void at_points_of_a_game(benchmark::internal::Benchmark* b) {
    b->ArgNames({"reads", "record"});
    b->ArgsProduct({{1000, 1000000, 10000000}, {1, 0}});
}
BENCHMARK(save_of_a_snapshot)->Apply(at_points_of_a_game);
BENCHMARK(restore_into_the_same_game)->Apply(at_points_of_a_game);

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
