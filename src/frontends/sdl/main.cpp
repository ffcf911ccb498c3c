// volley: the game in a window, with the speaker's tones and the PC keyboard, on SDL2.
// One thread of ours: it owns the window, its events, the sound device and the game's steps.
#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "game.h"
#include "program_info.h"
#include "quiet_alsa.h"
#include "replay_loop.h"
#include "replay_player.h"
#include "run_records.h"
#include "settings.h"
#include "standard_streams.h"
#include "stdin_keys.h"
#include "stop_signal.h"
#include "timing_log.h"
#include "tone_player.h"
#include "volley_options.h"
#include "window.h"
#include "window_host.h"
#include "window_loop.h"
#include "window_system.h"

namespace volley {
namespace {

struct Options {
    VolleyOptions command_line;
    std::string settings_path;              // empty: nowhere to keep them
    std::optional<std::string> stats_path;  // VOLLEY_STATS: the timing log for bench/
};

// The one place where the command line is read.
std::optional<Options> parse_arguments(int argc, char** argv, std::string& error) {
    Options o;
    if (!parse_volley_options(std::vector<std::string>(argv + 1, argv + argc), o.command_line,
                              error))
        return std::nullopt;
    if (const char* path = std::getenv("VOLLEY_STATS"); path && *path) o.stats_path = path;
    o.settings_path = settings_file_path();
    return o;
}

// The file's settings, and this run's: the file's with the command line over them.
LiveSettings load_settings(const Options& options) {
    Settings stored;
    std::string problem;
    if (!options.settings_path.empty() &&
        read_settings(options.settings_path, stored, problem) == SettingsRead::ignored) {
        std::fprintf(stderr, "volley: ignoring the settings in %s: %s\n",
                     options.settings_path.c_str(), problem.c_str());
        stored = Settings{};
    }
    Settings current = stored;
    const VolleyOptions& cl = options.command_line;
    if (cl.fullscreen) current.fullscreen = true;
    if (cl.windowed) current.fullscreen = false;
    if (cl.volume) current.volume = *cl.volume;
    if (cl.mute) current.mute = true;
    return {stored, current};
}

int run(const Options& options) {
    const VolleyOptions& cl = options.command_line;
    // Every file is opened and a replay checked before a window opens.
    RunRecords records;
    std::string error;
    RecordsOptions files{cl.play_path, true, cl.record_path, cl.trace_path};
    if (cl.state_path) files.outputs.push_back({"--state", *cl.state_path});
    // Keys from a file on standard input are an input that no output may overwrite.
    if (!cl.play_path && input_is_redirected()) files.inputs.push_back({"", "-"});
    if (!records.open(files, error)) {
        std::fprintf(stderr, "volley: %s\n", error.c_str());
        return exit_usage;
    }
    OutputFile state_file;
    if (cl.state_path && !state_file.open(*cl.state_path, error)) {
        std::fprintf(stderr, "volley: %s\n", error.c_str());
        return exit_usage;
    }

    hide_own_console();
    StopSignal stop;
    stop.catch_signals();  // before SDL starts a thread, so that every one inherits the mask
    ask_for_loop_priority();
    Clock clock;
    std::optional<TimingLog> timing;
    if (options.stats_path) {
        timing.emplace();
        timing->note("launch");
    }
    TimingLog* log = timing ? &*timing : nullptr;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours turn the signals into a stop
    SDL_SetHint(SDL_HINT_APP_NAME, "Volley");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Volley");
    // Windows at more than 100 % would stretch the picture blurred: the scaler's pixels are the
    // screen's own instead.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetMainReady();
    // Gamepads are a bonus: without them (no device access, say) the keyboard plays alone.
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        if (log) log->note("no-gamepads");
        if (SDL_Init(0) != 0) std::fprintf(stderr, "volley: %s\n", SDL_GetError());
    }
    silence_alsa_messages();  // no sound card: volley's one line says so

    const bool redirected = !records.playing() && input_is_redirected();
    const WindowKeys keys = records.playing() ? WindowKeys::replay
                            : redirected      ? WindowKeys::none
                                              : WindowKeys::game;
    LiveSettings settings = load_settings(options);
    TonePlayer tones(clock, log);
    tones.set_gain(settings.current().gain());
    Window window({tones, stop, log, keys, settings.current().fullscreen, &settings});
    StdinKeys stdin_keys(stop);
    int status = exit_ok;
    if (records.playing()) {
        // A replay is watched on the player's own clock, paused and sought at will.
        ReplayPlayer player(*records.replay(), records.trace_observer());
        std::string state_text;
        ReplayLoop loop({clock, window, tones, stop, player, log, cl.paused, &state_text});
        status = loop.run();
        if (state_file.is_open() && state_text.empty()) {
            state_file.discard();  // no game was shown: nothing stood anywhere
        } else if (state_file.is_open()) {
            const std::string& text = state_text;
            if (std::fwrite(text.data(), 1, text.size(), state_file.file()) != text.size() ||
                !state_file.commit(error)) {
                if (error.empty()) error = "cannot write " + *cl.state_path;
                std::fprintf(stderr, "volley: %s\n", error.c_str());
                error.clear();
                status = exit_usage;
            }
        }
    } else {
        WindowHost host(clock, window, tones, log);
        Platform platform(host);
        window.attach(platform.keyboard());
        StdinKeys* key_source = redirected ? &stdin_keys : nullptr;
        WindowLoop loop({clock, host, window, tones, stop, platform, key_source, log});
        std::optional<TimingObserver> observer;
        if (log) observer.emplace(*log, loop.frames_done());
        records.attach(platform, key_source, observer ? &*observer : nullptr);

        Game game(platform);
        GameRunner runner(game);
        status = loop.run(runner);
    }
    // The game ended there as at the end of input, so the recording is whole, but a read that
    // failed is no end: the status, the trace's included, says so.
    if (stdin_keys.error() != 0) status = exit_usage;
    const bool files_written = records.finish(status, error);  // a stop too: the files are whole
    window.close();
    tones.stop();
    SDL_Quit();

    // Only what the player changed in play: a run with nothing changed writes nothing.
    std::string settings_error;
    if (settings.changed() && !options.settings_path.empty() &&
        !write_settings(options.settings_path, settings.stored(), settings.changes(),
                        settings_error))
        std::fprintf(stderr, "volley: the settings were not kept: %s\n", settings_error.c_str());

    std::string log_error;
    if (timing && !timing->write(*options.stats_path, log_error))
        std::fprintf(stderr, "volley: %s\n", log_error.c_str());
    if (stdin_keys.error() != 0)
        std::fprintf(stderr, "volley: cannot read keys from standard input: %s\n",
                     std::strerror(stdin_keys.error()));
    if (!files_written) {
        std::fprintf(stderr, "volley: %s\n", error.c_str());
        return exit_usage;
    }
    return status;
}

// The help or the version: a write that fails is an error, not a text shown.
int print(const char* text) {
    std::string error;
    if (write_standard_output(text, error)) return exit_ok;
    std::fprintf(stderr, "volley: %s\n", error.c_str());
    return exit_usage;
}

}  // namespace
}  // namespace volley

int main(int argc, char** argv) {
    volley::guard_standard_streams();  // before anything is opened: no file takes their place
    std::string error;
    const auto options = volley::parse_arguments(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "volley: %s (%s)\n", error.c_str(), volley::volley_usage_line);
        return volley::exit_usage;
    }
    if (options->command_line.help) return volley::print(volley::volley_help);
    if (options->command_line.version)
        return volley::print(("volley " + std::string(volley::program_version) + "\n").c_str());
    return volley::run(*options);
}
