// volley: the game in a window, with the speaker's tones and the PC keyboard, on SDL2.
// The game runs on its own thread; this one owns SDL's window, events and sound device.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "console.h"
#include "front_end.h"
#include "game.h"
#include "sdl_host.h"
#include "stats.h"
#include "stop_signal.h"
#include "tone_player.h"

namespace volley {
namespace {

constexpr int exit_usage = 2;

struct Options {
    std::optional<std::string> stats_path;  // VOLLEY_STATS: the timing log for bench/
};

// The one place where the command line is read; the game itself takes none.
std::optional<Options> parse_arguments(int argc, char** argv) {
    (void)argv;
    if (argc > 1) return std::nullopt;
    Options o;
    if (const char* path = std::getenv("VOLLEY_STATS"); path && *path) o.stats_path = path;
    return o;
}

int run(const Options& options) {
    StopSignal stop;
    stop.catch_signals();  // before any other thread starts, so that all inherit the mask
    Clock clock;
    std::optional<Stats> stats;
    if (options.stats_path) {
        stats.emplace();
        stats->note("launch");
    }
    Stats* log = stats ? &*stats : nullptr;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours turn SIGINT and SIGTERM into a stop
    SDL_SetHint(SDL_HINT_APP_NAME, "Volley");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Volley");
    SDL_SetMainReady();
    if (SDL_Init(0) != 0) std::fprintf(stderr, "volley: %s\n", SDL_GetError());

    const bool redirected = input_is_redirected();
    SharedPicture picture;
    TonePlayer tones(clock, log);
    SdlHost* host_ref = nullptr;
    FrontEnd front({clock, picture, tones, stop, log, [&] { host_ref->wake(); }, !redirected});
    SdlHost host({clock, picture, front, tones, stop, log, redirected});
    host_ref = &host;
    Platform platform(host);
    picture.screen = &platform.screen();
    front.attach(platform.keyboard());
    stop.on_stop([&] { host.wake(); });
    stop.on_stop([&] { front.wake(); });

    std::optional<StatsObserver> observer;
    if (log) observer.emplace(*log, picture.frames_done);
    Game game(platform, observer ? &*observer : nullptr);

    int status = exit_ok;
    std::thread game_thread([&] {
        host.begin_game();
        status = run_game(game);
        host.end_game();
        front.game_over();
    });
    front.run();
    game_thread.join();
    SDL_Quit();

    if (stats && !stats->write(*options.stats_path))
        std::fprintf(stderr, "volley: cannot write %s\n", options.stats_path->c_str());
    return status;
}

}  // namespace
}  // namespace volley

int main(int argc, char** argv) {
    const auto options = volley::parse_arguments(argc, argv);
    if (!options) {
        std::fputs("usage: volley\n", stderr);
        return volley::exit_usage;
    }
    return volley::run(*options);
}
