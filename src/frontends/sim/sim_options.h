// The command line of volley-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time_of_day.h"
#include "timebase.h"

namespace volley {

struct SimOptions {
    std::optional<TimeOfDay> time;           // default: now
    std::optional<std::string> keys_path;    // "-" is standard input
    std::optional<std::string> replay_path;  // instead of the keys and the time
    std::optional<std::string> record_path;
    std::optional<std::string> trace_path;
    std::optional<std::string> screenshot_path;
    std::optional<std::string> wav_path;
    std::optional<std::string> video_path;
    std::optional<std::string> state_path;
    std::optional<Time> video_from;  // the cut, in time of play
    std::optional<Time> video_to;
    // --to without --video: the replay played to there, paced as it was recorded, and left.
    std::optional<Time> stop_at;
    std::optional<std::int64_t> max_frames;
    std::optional<std::int64_t> max_reads;  // every read_key, in any phase
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// False, with one line in `error` naming the problem, for anything it cannot take.
// Seconds of play as "12" or "12.5" (at most 9 digits before the point) as a time of the
// timeline; false for anything else, a sign included.
bool parse_play_seconds(const std::string& text, Time& out);

bool parse_sim_options(const std::vector<std::string>& args, SimOptions& out, std::string& error);

extern const char* const sim_usage;

}  // namespace volley
