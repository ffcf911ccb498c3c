// volley-sim: the real game on a virtual clock, with scripted keys, trace, screenshot and sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "png_writer.h"
#include "program_info.h"
#include "run_extras.h"
#include "sim_host.h"
#include "sim_options.h"
#include "square_synth.h"
#include "standard_streams.h"
#include "wav_writer.h"

namespace volley {
namespace {

int fail(const std::string& problem) {
    std::fprintf(stderr, "volley-sim: %s\n", problem.c_str());
    return exit_usage;
}

TimeOfDay local_time_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

// Counts what the summary tells and applies the safety stop.
class RunWatcher : public GameObserver {
  public:
    RunWatcher(std::function<void()> close_input, std::optional<std::int64_t> max_frames)
        : close_input_(std::move(close_input)), max_frames_(max_frames) {}

    void phase_entered(Phase phase) override {
        if (phase == Phase::player_scores) ++player_points;
        if (phase == Phase::computer_scores) ++computer_points;
    }
    void frame_ended(const GameState&, BallOutcome) override {
        ++frames;
        if (max_frames_ && frames >= *max_frames_ && !stopped) {
            stopped = true;
            close_input_();
        }
    }

    std::int64_t frames = 0;
    int player_points = 0;
    int computer_points = 0;
    bool stopped = false;

  private:
    std::function<void()> close_input_;
    std::optional<std::int64_t> max_frames_;
};

// Creates or opens the file without changing it, so that a bad path is refused before play.
bool can_write(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

int run(int argc, char** argv) {
    const ClosedStreams closed = guard_standard_streams();
    SimOptions opt;
    std::string error;
    if (!parse_sim_options(std::vector<std::string>(argv + 1, argv + argc), opt, error))
        return fail(error);
    if (opt.help) {
        std::fputs(sim_usage, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("volley-sim %s\n", program_version);
        return 0;
    }

    std::FILE* keys = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> keys_owner(nullptr, std::fclose);
    if (opt.keys_path) {
        if (*opt.keys_path == "-") {
            if (closed.in) return fail("cannot read keys from -: standard input is closed");
            keys = stdin;
        } else {
            struct stat st {};
            if (stat(opt.keys_path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return fail("cannot read keys from " + *opt.keys_path + ": it is a directory");
            keys = std::fopen(opt.keys_path->c_str(), "rb");
            if (!keys)
                return fail("cannot read keys from " + *opt.keys_path + ": " +
                            std::strerror(errno));
            keys_owner.reset(keys);
        }
        static char buffer[1 << 16];
        std::setvbuf(keys, buffer, _IOFBF, sizeof buffer);
    }

    if (opt.trace_path && *opt.trace_path == "-" && closed.out)
        return fail("cannot write -: standard output is closed");
    RunExtras extras;
    if (!extras.open({opt.replay_path, false, opt.record_path, opt.trace_path}, error))
        return fail(error);
    if (opt.screenshot_path && !can_write(*opt.screenshot_path, error)) return fail(error);
    if (opt.wav_path && !can_write(*opt.wav_path, error)) return fail(error);

    const TimeOfDay start =
        extras.playing() ? extras.replay()->time : opt.time.value_or(local_time_now());
    SimHost host(start, keys);

    SquareSynth synth(wav_rate_hz, 0.25f);
    std::int64_t tones = 0;
    host.on_tone_requested = [&](int, float) { ++tones; };
    if (opt.wav_path) {
        host.on_tone_queued = [&](const Tone& t) { synth.add(t); };
        host.on_sound_stopped = [&](Time at) { synth.cut(at); };
    }

    Platform platform(extras.wrap(host));
    RunWatcher watcher(
        [&] {
            host.close_input();
            extras.close_input();
        },
        opt.max_frames);
    Game game(platform, extras.observer(&watcher));
    const int status = run_game(game);

    if (!extras.finish(status, error)) return fail(error);
    if (host.input_error()) return fail("cannot read keys from " + opt.keys_path.value_or("input"));
    if (opt.screenshot_path && !write_png(*opt.screenshot_path, platform.screen(), error))
        return fail(error);
    if (opt.wav_path && !write_wav(*opt.wav_path, synth, host.now(), error)) return fail(error);

    if (!opt.quiet) {
        std::printf(
            "volley-sim: %lld rally frames, %d points (player %d, computer %d), %lld tones, "
            "%.3f s of play%s, exit status %d\n",
            static_cast<long long>(watcher.frames), watcher.player_points + watcher.computer_points,
            watcher.player_points, watcher.computer_points, static_cast<long long>(tones),
            to_seconds(host.now()), watcher.stopped ? " (stopped by --max-frames)" : "", status);
    }
    return status;
}

}  // namespace
}  // namespace volley

int main(int argc, char** argv) {
    return volley::run(argc, argv);
}
