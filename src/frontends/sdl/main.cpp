// volley: the game in a window, with the speaker's tones and the PC keyboard, on SDL2.
// The game runs on its own thread; this one owns SDL's window, events and sound device.
#include <SDL2/SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "front_end.h"
#include "game.h"
#include "play_keys.h"
#include "program_info.h"
#include "quiet_alsa.h"
#include "run_extras.h"
#include "sdl_host.h"
#include "standard_streams.h"
#include "stats.h"
#include "stop_signal.h"
#include "tone_player.h"
#include "volley_options.h"

namespace volley {
namespace {

struct Options {
    VolleyOptions command_line;
    std::optional<std::string> stats_path;  // VOLLEY_STATS: the timing log for bench/
};

// The one place where the command line is read.
std::optional<Options> parse_arguments(int argc, char** argv, std::string& error) {
    Options o;
    if (!parse_volley_options(std::vector<std::string>(argv + 1, argv + argc), o.command_line,
                              error))
        return std::nullopt;
    if (const char* path = std::getenv("VOLLEY_STATS"); path && *path) o.stats_path = path;
    return o;
}

int run(const Options& options) {
    const VolleyOptions& cl = options.command_line;
    // Every file is opened and a replay checked before a window opens.
    RunExtras extras;
    std::string error;
    ExtrasOptions files{cl.play_path, true, cl.record_path, cl.trace_path};
    // Keys from a file on standard input are an input that no output may overwrite.
    if (!cl.play_path && input_is_redirected()) files.inputs.push_back({"", "-"});
    if (!extras.open(files, error)) {
        std::fprintf(stderr, "volley: %s\n", error.c_str());
        return exit_usage;
    }

    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output fails a write, not the program
    StopSignal stop;
    stop.catch_signals();  // before any other thread starts, so that all inherit the mask
    Clock clock;
    std::optional<Stats> stats;
    if (options.stats_path) {
        stats.emplace();
        stats->note("launch");
    }
    Stats* log = stats ? &*stats : nullptr;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours turn the signals into a stop
    SDL_SetHint(SDL_HINT_APP_NAME, "Volley");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Volley");
    SDL_SetMainReady();
    if (SDL_Init(0) != 0) std::fprintf(stderr, "volley: %s\n", SDL_GetError());
    silence_alsa_messages();  // no sound card: volley's one line says so

    const bool redirected = !extras.playing() && input_is_redirected();
    SharedPicture picture;
    TonePlayer tones(clock, log);
    SdlHost* host_ref = nullptr;
    PlayKeys play_keys(stop);
    const auto key_pushed = [&] {
        if (extras.playing()) play_keys.key_pushed();
        host_ref->wake();
    };
    FrontEnd front({clock, picture, tones, stop, log, key_pushed, !redirected, cl.fullscreen});
    SdlHost host({clock, picture, front, tones, stop, log, redirected});
    host_ref = &host;
    Platform platform(extras.wrap(host));
    picture.screen = &platform.screen();
    front.attach(extras.playing() ? play_keys.queue() : platform.keyboard());
    stop.on_stop([&] { host.wake(); });
    stop.on_stop([&] { front.wake(); });

    std::optional<StatsObserver> observer;
    if (log) observer.emplace(*log, picture.frames_done);
    Game game(platform, extras.observer(observer ? &*observer : nullptr));

    int status = exit_ok;
    bool files_written = true;
    std::thread game_thread([&] {
        host.begin_game();
        status = run_game(game);
        // The game ended there as at the end of input, so the recording is whole, but a read
        // that failed is no end: the status, the trace's included, says so.
        if (host.input_error() != 0) status = exit_usage;
        files_written = extras.finish(status, error);  // a stop included: the files are whole
        host.end_game();
        front.game_over();
    });
    front.run();
    game_thread.join();
    SDL_Quit();

    if (stats && !stats->write(*options.stats_path))
        std::fprintf(stderr, "volley: cannot write %s\n", options.stats_path->c_str());
    if (host.input_error() != 0)
        std::fprintf(stderr, "volley: cannot read keys from standard input: %s\n",
                     std::strerror(host.input_error()));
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
