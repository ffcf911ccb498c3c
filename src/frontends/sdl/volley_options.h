// The command line of volley: with no arguments it is exactly the game; the rest is opt-in.
// Kept apart from main so that it can be tested without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace volley {

struct VolleyOptions {
    bool fullscreen = false;
    bool windowed = false;
    std::optional<int> volume;  // percent, 0..100
    bool mute = false;
    std::optional<std::string> record_path;
    std::optional<std::string> play_path;
    bool paused = false;                    // --play starts paused
    std::optional<std::string> state_path;  // --play: the game's state where it stood at the end
    std::optional<std::string> trace_path;  // "-" is standard output
    bool help = false;
    bool version = false;
};

// False, with the problem in `error` (a few words, no line end), for anything it cannot take.
bool parse_volley_options(const std::vector<std::string>& args, VolleyOptions& out,
                          std::string& error);

// The whole help text, and the one line shown after a bad command line.
extern const char* const volley_help;
extern const char* const volley_usage_line;

}  // namespace volley
