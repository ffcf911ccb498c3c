// Fuzzes the replay reader: any bytes are refused with a reason or read whole, and whatever it
// reads writes back, run by run, to the very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    volley::Replay replay;
    std::string problem;
    if (!volley::decode_replay(bytes, replay, problem)) {
        // A refusal names its problem in one line.
        if (problem.empty() || problem.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    // Every run walked and encoded again: a file has one spelling, so it must come back whole.
    if (volley::encode_replay(replay) != bytes) std::abort();
    std::uint64_t reads = 0;
    volley::ReplayCursor cursor(replay);
    for (volley::ReplayRun run; cursor.next(run);) {
        if (run.count == 0 || run.last_us < run.first_us || run.last_us > volley::replay_max_us)
            std::abort();
        reads += run.count;
    }
    if (reads != replay.reads() || reads > volley::replay_max_reads) std::abort();
    return 0;
}
