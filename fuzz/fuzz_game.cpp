// Plays the game on arbitrary key bytes, read as redirected input, from a start time in the first
// bytes; aborts when a rally frame breaks a rule of the state or the run ends the wrong way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "game.h"
#include "invariants.h"
#include "sim_host.h"

namespace {

using namespace volley;

constexpr std::size_t time_bytes = 4;
constexpr std::int64_t max_frames = 1 << 17;  // inputs are short; a bound all the same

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
        const KeySupply got = watch_.frames >= max_frames ? KeySupply::end() : bytes.next(now);
        if (got.kind != KeySupply::Kind::key) {
            exhausted = true;
            return KeySupply::end();
        }
        last_byte = got.key.bytes[0];
        phase_of_last_byte = watch_.current_phase;
        return got;
    }

    ByteKeys bytes;

    bool exhausted = false;
    int last_byte = -1;
    Phase phase_of_last_byte = Phase::start;

  private:
    const robust::InvariantWatch& watch_;
};

TimeOfDay start_time(const std::uint8_t* data, std::size_t size) {
    std::uint8_t b[time_bytes] = {};
    for (std::size_t i = 0; i < time_bytes && i < size; ++i) b[i] = data[i];
    return {b[0] % 24, b[1] % 60, b[2] % 60, b[3] % 100};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t skip = size < time_bytes ? size : time_bytes;
    // fmemopen refuses an empty buffer: no bytes at all is no input. (cppcheck 2.10 takes skip
    // for size here and the condition for always false.)
    std::FILE* keys =
        // cppcheck-suppress knownConditionTrueFalse
        size > skip ? fmemopen(const_cast<std::uint8_t*>(data + skip), size - skip, "rb") : nullptr;
    robust::InvariantWatch watch;
    SimHost host(start_time(data, size));
    FuzzKeys fuzz_keys(keys, watch);
    // The screen is large: keep it off the stack.
    auto platform = std::make_unique<Platform>(host);
    watch.screen = &platform->screen();
    platform->observe(&watch);
    platform->take_keys_from(&fuzz_keys);
    auto game = std::make_unique<Game>(*platform);
    GameRunner runner(*game);
    const int status = run_on_virtual_clock(runner, host, {});
    // cppcheck-suppress knownConditionTrueFalse
    if (keys) std::fclose(keys);

    if (!watch.violation.empty()) fail(watch.violation.c_str(), watch.violation_frame);
    if (status != exit_ok) fail("the run ended with a fault report", watch.frames);
    if (fuzz_keys.bytes.input_error()) fail("reading the keys failed", watch.frames);
    if (!fuzz_keys.exhausted && !ends_program(fuzz_keys.last_byte, fuzz_keys.phase_of_last_byte))
        fail("the run ended before its input without an ending key", watch.frames);
    return 0;
}
