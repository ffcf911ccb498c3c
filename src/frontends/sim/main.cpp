// volley-sim: the real game on a virtual clock, with scripted keys, trace, screenshot and sound.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "local_time.h"
#include "output_file.h"
#include "png_writer.h"
#include "program_info.h"
#include "replay_player.h"
#include "run_records.h"
#include "sim_host.h"
#include "sim_options.h"
#include "square_synth.h"
#include "standard_streams.h"
#include "system.h"
#include "trace.h"
#include "video_capture.h"
#include "video_sink.h"
#include "wav_writer.h"

namespace volley {
namespace {

int fail(const std::string& problem) {
    std::fprintf(stderr, "volley-sim: %s\n", problem.c_str());
    return exit_usage;
}

// Counts what the summary tells and applies the safety stops.
class RunWatcher : public GameObserver {
  public:
    RunWatcher(Platform& platform, std::optional<std::int64_t> max_frames,
               std::optional<std::int64_t> max_reads)
        : platform_(platform), max_frames_(max_frames), max_reads_(max_reads) {
        if (max_reads_ && *max_reads_ <= 0) {
            reads_limited = true;
            platform_.end_input();
        }
    }

    void phase_entered(Phase phase) override {
        this->phase = phase;
        if (phase == Phase::player_scores) ++player_points;
        if (phase == Phase::computer_scores) ++computer_points;
        if (phase == Phase::rally) check();  // a bound of 0 plays no frame at all
    }
    void frame_ended(const GameState&, BallOutcome) override {
        ++frames;
        check();
    }
    void key_read(const KeyText&, Time) override {
        if (max_reads_ && ++reads >= *max_reads_ && !reads_limited) {
            reads_limited = true;
            platform_.end_input();
        }
    }
    void tone_requested(int, float) override { ++tones; }

    Phase phase = Phase::start;
    std::int64_t frames = 0;
    std::int64_t reads = 0;
    std::int64_t tones = 0;
    int player_points = 0;
    int computer_points = 0;
    bool stopped = false;
    bool reads_limited = false;

  private:
    void check() {
        if (max_frames_ && frames >= *max_frames_ && !stopped) {
            stopped = true;
            platform_.end_input();
        }
    }

    Platform& platform_;
    std::optional<std::int64_t> max_frames_;
    std::optional<std::int64_t> max_reads_;
};

// The signal that asked for a stop, 0 while none has; set by the handler and nothing else: a
// handler's only way out is a global.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int sig) {
    stop_signal = sig;
}

// How long a replay's game lasts, as far as its last read tells: the progress line's 100%.
Time replay_length(const Replay& replay) {
    ReplayCursor cursor(replay);
    ReplayRun run, last;
    while (cursor.next(run)) last = run;
    return from_nanoseconds(last.last_us * 1000);
}

// A video's index goes in front at the end, which takes a file it can seek in and read back;
// its container follows the name, so that no player is misled by it.
bool open_video_file(OutputFile& file, const std::string& path, std::string& error) {
    const os::PathStatus st = os::path_status(path);
    if (path == "-" || (st.exists && !st.regular && !st.directory)) {
        error = "cannot write " + path + ": a video needs a file of its own, not a pipe or device";
        return false;
    }
    if (!file.open(path, error)) return false;
    if (!video_container_for(path)) {
        file.discard();
        error = "cannot write " + path + ": a video's name ends in " + video_name_endings +
                ", which chooses its container";
        return false;
    }
    return true;
}

// The points and tones of the game played so far, for the summary of a replay stopped part way.
class PlayCount : public GameObserver {
  public:
    void phase_entered(Phase phase) override {
        if (phase == Phase::player_scores) ++player_points;
        if (phase == Phase::computer_scores) ++computer_points;
    }
    void tone_requested(int, float) override { ++tones; }
    int player_points = 0;
    int computer_points = 0;
    std::int64_t tones = 0;
};

bool write_state(OutputFile& file, Phase phase, std::uint64_t frames, const GameState& state,
                 std::string& error) {
    const std::string text = state_json(phase, frames, state);
    if (std::fwrite(text.data(), 1, text.size(), file.file()) != text.size()) {
        error = "cannot write " + file.path() + ": " + std::strerror(errno);
        file.discard();
        return false;
    }
    return file.commit(error);
}

// --replay FILE --to S: the replay played as the window's player plays it, to S, and left there.
int run_replay_to(const SimOptions& opt, const ClosedStreams& closed) {
    std::string error;
    RecordsOptions files{opt.replay_path, true, {}, {}, {}, {}, "--replay"};
    if (opt.screenshot_path) files.outputs.push_back({"--screenshot", *opt.screenshot_path});
    if (opt.state_path) files.outputs.push_back({"--state", *opt.state_path});
    RunRecords records;
    if (!records.open(files, error)) return fail(error);
    OutputFile screenshot, state;
    if (opt.screenshot_path && !screenshot.open(*opt.screenshot_path, error)) return fail(error);
    if (opt.state_path && !state.open(*opt.state_path, error)) return fail(error);

    PlayCount count;
    ReplayPlayer player(*records.replay(), &count);
    player.play_to(0);  // the game's first steps, as the window's player and the page take them
    // A second of play at a time, so that a stop request is seen however long the replay.
    while (!stop_signal && player.position() < *opt.stop_at && !player.ended())
        player.play_to(std::min(*opt.stop_at, player.position() + time_per_second));

    int status = player.ended() ? player.exit_status() : exit_ok;
    const auto failed = [&](const std::string& problem) {
        std::fprintf(stderr, "volley-sim: %s\n", problem.c_str());
        status = exit_usage;
    };
    if (screenshot.is_open() &&
        !(write_png(screenshot.file(), *opt.screenshot_path, player.screen(), error) &&
          screenshot.commit(error)))
        failed(error);
    if (state.is_open() &&
        !write_state(state, player.phase(), player.frames(), player.state(), error))
        failed(error);
    if (!opt.quiet) {
        const char* why = stop_signal      ? " (stopped by a signal)"
                          : player.ended() ? ""
                                           : " (stopped by --to)";
        std::fprintf(stdout,
                     "volley-sim: %llu rally frames, %d points (player %d, computer %d), %lld "
                     "tones, %.3f s of play%s, exit status %d\n",
                     static_cast<unsigned long long>(player.frames()),
                     count.player_points + count.computer_points, count.player_points,
                     count.computer_points, static_cast<long long>(count.tones),
                     to_seconds(player.position()), why, status);
    }
    if (!closed.out && !write_standard_output("", error)) failed(error);
    return status;
}

int run(int argc, char** argv) {
    const ClosedStreams closed = guard_standard_streams();
    SimOptions opt;
    std::string error;
    if (!parse_sim_options(std::vector<std::string>(argv + 1, argv + argc), opt, error))
        return fail(error);
    if (opt.video_path && !video_in_build) return fail(video_not_in_build);
    if (opt.help || opt.version) {
        const std::string text =
            opt.help ? sim_usage : "volley-sim " + std::string(program_version) + "\n";
        return write_standard_output(text.c_str(), error) ? 0 : fail(error);
    }
    // A stop request ends the game at its next wait, as the window's close does, so that every
    // file is still written whole.
    os::catch_stop_requests(note_stop_signal);

    if (opt.stop_at) return run_replay_to(opt, closed);

    if (opt.trace_path && *opt.trace_path == "-" && closed.out)
        return fail("cannot write -: standard output is closed");
    if (opt.keys_path && *opt.keys_path == "-" && closed.in)
        return fail("cannot read keys from -: standard input is closed");
    // Every name is checked against the others, and every output opened beside its target,
    // before anything is played; a refused run changes no file.
    RecordsOptions extras_options{opt.replay_path, false, opt.record_path, opt.trace_path, {}, {},
                                  "--replay"};
    if (opt.keys_path) extras_options.inputs.push_back({"--keys", *opt.keys_path});
    if (opt.screenshot_path)
        extras_options.outputs.push_back({"--screenshot", *opt.screenshot_path});
    if (opt.wav_path) extras_options.outputs.push_back({"--wav", *opt.wav_path});
    if (opt.state_path) extras_options.outputs.push_back({"--state", *opt.state_path});
    if (opt.video_path) extras_options.outputs.push_back({"--video", *opt.video_path});

    std::FILE* keys = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> keys_owner(nullptr, std::fclose);
    if (opt.keys_path) {
        if (*opt.keys_path == "-") {
            keys = stdin;
        } else {
            if (os::path_status(*opt.keys_path).directory)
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

    RunRecords extras;
    if (!extras.open(extras_options, error)) return fail(error);
    OutputFile screenshot, wav, state;
    if (opt.screenshot_path && !screenshot.open(*opt.screenshot_path, error)) return fail(error);
    if (opt.state_path && !state.open(*opt.state_path, error)) return fail(error);
    if (opt.wav_path && !wav.open(*opt.wav_path, error)) return fail(error);
    OutputFile video;
    std::unique_ptr<VideoSink> encoder;
    if (opt.video_path) {
        if (!open_video_file(video, *opt.video_path, error)) return fail(error);
        encoder = open_video_encoder(video.file(), *opt.video_path,
                                     *video_container_for(*opt.video_path), error);
        if (!encoder) return fail(error);
    }

    const TimeOfDay start =
        extras.playing() ? extras.replay()->time : opt.time.value_or(local_time_now());
    SimHost host(start);
    // A trace nobody can read any more ends the run: its other files are still written.
    const auto stopped = [&] { return stop_signal != 0 || extras.trace_failed(); };
    ByteKeys byte_keys(keys, stopped);

    Platform platform(host);
    std::optional<VideoCapture> capture;
    if (encoder) {
        const std::optional<Time> length =
            extras.playing() ? std::optional<Time>(replay_length(*extras.replay())) : std::nullopt;
        capture.emplace(*encoder, platform.screen(), *opt.video_path,
                        VideoCut{opt.video_from.value_or(0), opt.video_to}, length,
                        standard_error_is_terminal());
        host.on_advance = [&](Time from, Time to) { capture->advanced(from, to); };
    }
    SquareSynth synth(wav_rate_hz, speaker_loudness);
    if (opt.wav_path || capture) {
        host.on_tone_queued = [&](const Tone& t) {
            if (opt.wav_path) synth.add(t);
            if (capture) capture->tone_queued(t);
        };
        host.on_sound_stopped = [&](Time at) {
            if (opt.wav_path) synth.cut(at);
            if (capture) capture->sound_stopped(at);
        };
    }

    RunWatcher watcher(platform, opt.max_frames, opt.max_reads);
    extras.attach(platform, &byte_keys, &watcher);
    Game game(platform);
    GameRunner runner(game);
    const int game_status = run_on_virtual_clock(runner, host, stopped);

    // Every file is finished before the trace tells the status the program really ends with.
    int status = game_status;
    const auto failed = [&](const std::string& problem) {
        std::fprintf(stderr, "volley-sim: %s\n", problem.c_str());
        status = exit_usage;
    };
    if (!extras.finish_recording(error)) failed(error);
    if (screenshot.is_open() &&
        !(write_png(screenshot.file(), *opt.screenshot_path, platform.screen(), error) &&
          screenshot.commit(error)))
        failed(error);
    if (state.is_open() &&
        !write_state(state, runner.over() ? Phase::ended : watcher.phase,
                     static_cast<std::uint64_t>(watcher.frames), game.state, error))
        failed(error);
    if (wav.is_open() &&
        !(write_wav(wav.file(), *opt.wav_path, synth, host.now(), error) && wav.commit(error)))
        failed(error);
    if (capture && stop_signal && opt.video_to && host.now() < *opt.video_to) {
        // Less than the cut asked for is not the clip asked for: the old file stays.
        char text[64];
        std::snprintf(text, sizeof text, " at %.3f s of play (--to %.3f)", to_seconds(host.now()),
                      to_seconds(*opt.video_to));
        failed("cannot write " + *opt.video_path + ": the clip was cut short by a signal" + text);
        video.discard();
    } else if (capture && !(capture->finish(host.now(), error) && video.commit(error))) {
        failed(error);
    }
    if (byte_keys.input_error())
        failed("cannot read keys from " + *opt.keys_path + ": " +
               std::strerror(byte_keys.input_error()));
    // Known now, told when the trace is finished: the summary's status must already be the end's.
    if (extras.trace_failed()) status = exit_usage;
    if (!opt.quiet) {
        const char* why = stop_signal             ? " (stopped by a signal)"
                          : extras.trace_failed() ? " (stopped: the trace could not be written)"
                          : watcher.stopped       ? " (stopped by --max-frames)"
                          : watcher.reads_limited ? " (stopped by --max-reads)"
                                                  : "";
        // Standard output stays the trace's alone when the trace is there.
        std::FILE* out = opt.trace_path && *opt.trace_path == "-" ? stderr : stdout;
        std::fprintf(out,
                     "volley-sim: %lld rally frames, %d points (player %d, computer %d), %lld "
                     "tones, %.3f s of play%s, exit status %d\n",
                     static_cast<long long>(watcher.frames),
                     watcher.player_points + watcher.computer_points, watcher.player_points,
                     watcher.computer_points, static_cast<long long>(watcher.tones),
                     to_seconds(host.now()), why, status);
    }
    // A summary to a closed standard output is dropped, as the player asked by closing it.
    if (!closed.out && !write_standard_output("", error)) failed(error);
    if (!extras.finish_trace(status, error)) failed(error);
    return status;
}

}  // namespace
}  // namespace volley

int main(int argc, char** argv) {
    return volley::run(argc, argv);
}
