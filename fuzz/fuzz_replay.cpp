// Fuzzes the replay reader: any bytes are refused with a reason or read whole, and whatever it
// reads writes back to a file that reads the same.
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
    const std::string again = volley::encode_replay(replay);
    volley::Replay back;
    if (!volley::decode_replay(again, back, problem)) std::abort();
    if (!(back.runs == replay.runs) || back.end != replay.end ||
        back.end_index != replay.end_index || back.time.hours != replay.time.hours ||
        back.time.minutes != replay.time.minutes || back.time.seconds != replay.time.seconds ||
        back.time.hundredths != replay.time.hundredths)
        std::abort();
    return 0;
}
