// Plays the game on arbitrary key bytes, read as redirected input, from a start picked by the
// first bytes: a new game at a start time, or a state deep in a game, found once at start-up. Each
// input runs a few hundred reads and waits at most; aborts when a rally frame breaks a rule of
// the state or the run ends the wrong way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "game_block.h"
#include "game_starts.h"

namespace {

using namespace volley;
using namespace volley::fuzz;

// What one input may run: enough to reach the moment a start was taken before, and some way on.
constexpr std::int64_t max_reads = 256;
constexpr std::int64_t max_waits = 384;  // rally frames and tones: a sweep is cut short

constexpr std::size_t time_bytes = 4;

[[noreturn]] void fail(const char* what, std::int64_t frame) {
    std::fprintf(stderr, "fuzz_game: %s (rally frame %lld)\n", what, static_cast<long long>(frame));
    std::abort();
}

bool ends_program(int byte, Phase phase) {
    const bool pause = phase == Phase::player_scores || phase == Phase::computer_scores;
    if (byte == key_escape) return phase == Phase::serve || phase == Phase::rally;
    if (byte == key_quit_at_pause) return pause;
    return false;
}

// The bytes read through volley-sim's own reader; remembers each byte handed out, so that the
// end can be checked against the key that caused it.
class FuzzKeys : public KeySource {
  public:
    FuzzKeys(std::FILE* keys, const robust::InvariantWatch& watch)
        : bytes(keys, nullptr), watch_(watch) {}

    KeySupply next(Time now) override {
        if (last_byte >= 0 && ends_program(last_byte, phase_of_last_byte))
            fail("the game read on after a key that ends it", watch_.frames);
        const KeySupply got = reads >= max_reads ? KeySupply::end() : bytes.next(now);
        if (got.kind != KeySupply::Kind::key) {
            exhausted = true;
            return KeySupply::end();
        }
        ++reads;
        last_byte = got.key.bytes[0];
        phase_of_last_byte = watch_.current_phase;
        return got;
    }

    ByteKeys bytes;

    std::int64_t reads = 0;
    bool exhausted = false;
    int last_byte = -1;
    Phase phase_of_last_byte = Phase::start;

  private:
    const robust::InvariantWatch& watch_;
};

// One block for every input, so that the snapshots of the tour, taken in it, go back into it.
GameBlock& block() {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): every input plays here
    static auto* b = new GameBlock;
    return *b;
}

const Starts& starts() {
    static const Starts s = [] {
        Starts found = find_starts(block());
        std::size_t count = 0;
        for (const auto& kind : found.of) count += kind.size();
        std::fprintf(stderr, "fuzz_game: %zu starting points from %lld waits of play:", count,
                     static_cast<long long>(found.tour_waits));
        for (std::size_t k = 0; k < start_kinds; ++k)
            std::fprintf(stderr, " %s %zu", start_kind_name(static_cast<StartKind>(k)),
                         found.of[k].size());
        std::fprintf(stderr, "\n");
        return found;
    }();
    return s;
}

// The first byte picks a kind of start (one more than there are kinds: a new game), the next the
// start of that kind, or the new game's time of day; the rest are keys.
struct Input {
    const std::byte* start = nullptr;  // null: a new game
    TimeOfDay time{};
    const std::uint8_t* keys = nullptr;
    std::size_t key_count = 0;
};

Input read_input(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::size_t used = 0;
    const auto next = [&]() -> std::uint8_t { return used < size ? data[used++] : 0; };
    const std::size_t kind = next() % (start_kinds + 1);
    if (kind < start_kinds && !starts().of[kind].empty()) {
        const auto& of_kind = starts().of[kind];
        in.start = of_kind[next() % of_kind.size()].get();
    } else {
        std::uint8_t b[time_bytes];
        for (std::uint8_t& byte : b) byte = next();
        in.time = {b[0] % 24, b[1] % 60, b[2] % 60, b[3] % 100};
    }
    in.keys = data + used;
    in.key_count = size - used;
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)starts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = read_input(data, size);
    // fmemopen refuses an empty buffer: no bytes at all is no input.
    std::FILE* keys = in.key_count > 0
                          ? fmemopen(const_cast<std::uint8_t*>(in.keys), in.key_count, "rb")
                          : nullptr;
    GameBlock& b = block();
    if (in.start)
        b.restore(in.start);
    else
        b.start(in.time);
    GameParts& game = b.parts();
    game.watch.frames = 0;  // counted from the input's first read, for the messages
    FuzzKeys fuzz_keys(keys, game.watch);
    b.keys().to = &fuzz_keys;

    std::int64_t waits = 0;
    bool budget_spent = false;
    const int status = run_on_virtual_clock(game.runner, game.host, [&] {
        if (++waits < max_waits) return false;
        budget_spent = true;  // the game ends at this wait, as at a close of the window
        return true;
    });
    b.keys().to = nullptr;
    if (keys) std::fclose(keys);

    const robust::InvariantWatch& watch = game.watch;
    if (!watch.violation.empty()) fail(watch.violation.c_str(), watch.violation_frame);
    if (status != exit_ok) fail("the run ended with a fault report", watch.frames);
    if (fuzz_keys.bytes.input_error()) fail("reading the keys failed", watch.frames);
    if (!fuzz_keys.exhausted && !budget_spent &&
        !ends_program(fuzz_keys.last_byte, fuzz_keys.phase_of_last_byte))
        fail("the run ended before its input without an ending key", watch.frames);
    return 0;
}
