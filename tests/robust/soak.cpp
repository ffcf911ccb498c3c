// volley-soak: plays the real game headless for as many rally frames and points as asked, with
// keys made on the fly, checking every frame's state and that memory and the stack stay flat.
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "game.h"
#include "invariants.h"
#include "scripted_play.h"
#include "sim_host.h"

namespace volley::robust {
namespace {

struct SoakOptions {
    std::int64_t frames = 100'000'000;
    std::int64_t points = 100'000;
    std::uint64_t seed = 1;
    TimeOfDay time{12, 34, 56, 78};
    std::size_t stack_kib = 256;
    std::optional<std::string> keys_out;
};

// A player who returns the ball a planned number of times in each point and then misses it:
// mostly short points, now and then a long rally, with idle keys and spin-building moves.
class SoakPlayer : public InvariantWatch {
  public:
    SoakPlayer(const SoakOptions& o, const GameState& state)
        : options_(o), state_(state), whims_(o.seed) {}

    // The next key byte, or -1 once both targets are met (the input's end ends the game).
    int next_key() {
        if (!violation.empty()) return -1;
        if (frames >= options_.frames && points() >= options_.points) {
            finished = true;
            return -1;
        }
        switch (current_phase) {
            case Phase::serve:
                return serve_key();
            case Phase::rally:
                return rally_key();
            default:
                return pause_key();
        }
    }

    void phase_entered(Phase phase) override {
        InvariantWatch::phase_entered(phase);
        note_stack(phase_stack_);
        if (phase == Phase::serve) {
            serve_keys_sent_ = 0;
            returns_this_point_ = 0;
            // Mostly quick points; now and then a long rally kept away from the computer's blind
            // rows, or a hunt that aims every return at them until the computer misses.
            const int plan = whims_.below(500);
            const bool long_rally = plan == 0, hunt = plan >= 1 && plan <= 5;
            planned_returns_ = long_rally ? 20 + whims_.below(21)
                               : hunt     ? 30
                                          : (whims_.one_in(4) ? 1 : 0);
            aim_low_ = !long_rally;
        }
    }

    void frame_ended(const GameState& s, BallOutcome outcome) override {
        InvariantWatch::frame_ended(s, outcome);
        note_stack(frame_stack_);
        if (s.ball_dir_x == dir_right && last_dir_x_ == dir_left && s.ball_x < 320.0f) {
            ++returns_this_point_;
            if (returns_this_point_ > longest_rally) longest_rally = returns_this_point_;
        }
        last_dir_x_ = s.ball_dir_x;
    }

    // The deepest stack seen at phase entries and at frame ends, in bytes below the thread's top.
    struct StackRange {
        std::intptr_t first = -1, deepest = 0;
    };
    void set_stack_top(const void* top) { stack_top_ = reinterpret_cast<std::intptr_t>(top); }
    const StackRange& phase_stack() const { return phase_stack_; }
    const StackRange& frame_stack() const { return frame_stack_; }

    bool finished = false;
    std::int64_t longest_rally = 0;

  private:
    int serve_key() {
        // Sometimes a direction first, then space.
        if (serve_keys_sent_++ == 0) {
            const int pick = whims_.below(4);
            if (pick < 3) return "aqA"[pick];
        }
        return ' ';
    }

    int rally_key() {
        const GameState& s = state_;
        // Keys that a rally ignores, now and then; never Escape.
        if (whims_.one_in(64)) return " z\x1f\x00\x03"[whims_.below(5)];
        if (s.ball_dir_x == dir_right) {
            // The ball is going away: build spin and pick a return direction at random.
            if (s.ball_x > 100.0f && s.ball_x < 500.0f && whims_.one_in(300))
                return s.player_y > 160.0f ? 'q' : 'a';
            return 0;
        }
        if (s.ball_x < 45.0f) return 0;  // stand still so that the paddle is there to hit
        const float target =
            row_after(s.ball_x, player_face_x, s.ball_y, s.ball_dir_y, s.ball_speed_y);
        const bool keep = returns_this_point_ < planned_returns_;
        const float gap = target - s.player_y;
        if (keep) {
            if (gap > 5.0f) return 'a';
            if (gap < -5.0f) return 'q';
            // The return takes the last move's direction: pick the one that sends the ball
            // lowest at the computer's side (below its paddle's reach it scores) or, in a long
            // rally, highest. A step the other way and back sets it.
            const float speed = std::fmin(s.spin + 2.0f * spin_step, spin_max);
            const float low_if_up =
                row_after(player_face_x, computer_face_x, target, dir_up, speed);
            const float low_if_down =
                row_after(player_face_x, computer_face_x, target, dir_down, speed);
            const bool down_is_lower = low_if_down > low_if_up;
            const float wanted = aim_low_ == down_is_lower ? dir_down : dir_up;
            if (s.last_move != wanted && s.ball_x > 60.0f) return wanted == dir_down ? 'q' : 'a';
            return 0;
        }
        if (std::fabs(gap) < 40.0f) return s.player_y > 155.0f ? 'Q' : 'A';  // step aside
        return 0;
    }

    int pause_key() {
        // Any key but code 31 goes on; Escape too.
        return whims_.one_in(8) ? key_escape : 'k';
    }

    void note_stack(StackRange& r) const {
        const char here = 0;
        const std::intptr_t depth = stack_top_ - reinterpret_cast<std::intptr_t>(&here);
        if (r.first < 0) r.first = depth;
        if (depth > r.deepest) r.deepest = depth;
    }

    const SoakOptions& options_;
    const GameState& state_;
    Whims whims_;
    int serve_keys_sent_ = 0;
    std::int64_t returns_this_point_ = 0;
    std::int64_t planned_returns_ = 0;
    bool aim_low_ = false;
    float last_dir_x_ = dir_right;
    std::intptr_t stack_top_ = 0;
    StackRange phase_stack_, frame_stack_;
};

// Key bytes made by the player instead of read from a file, kept in a file when asked.
class SoakKeys : public KeySource {
  public:
    explicit SoakKeys(std::ofstream* keys_out) : out_(keys_out) {}
    KeySupply next(Time) override {
        const int key = player->next_key();
        if (key < 0) return KeySupply::end();
        if (out_) out_->put(static_cast<char>(key));
        return KeySupply::text(KeyText::character(static_cast<std::uint8_t>(key)));
    }
    SoakPlayer* player = nullptr;

  private:
    std::ofstream* out_;
};

struct Memory {
    long rss_kib = -1, hwm_kib = -1;
};

Memory memory_now() {
    Memory m;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "VmRSS: %ld", &m.rss_kib);
        std::sscanf(line, "VmHWM: %ld", &m.hwm_kib);
    }
    std::fclose(f);
    return m;
}

struct Run {
    const SoakOptions* options = nullptr;
    int status = -1;
    bool ok = false;
    Memory at_start, warmed, at_end;
    // The deepest stack seen at phase entries and frame ends once warm: the paths that resume
    // the game differ by a few bytes, but no point may add to them.
    std::intptr_t warm_phase_depth = -1, warm_frame_depth = -1;
    double seconds = 0;
};

// Counts the points so that memory is sampled once the first ones have touched every page.
class MemoryProbe : public GameObserver {
  public:
    MemoryProbe(SoakPlayer& p, Run& r, std::int64_t warm_points)
        : player_(p), run_(r), warm_points_(warm_points) {}
    void phase_entered(Phase phase) override {
        player_.phase_entered(phase);
        if (phase == Phase::serve && player_.points() == warm_points_) {
            run_.warmed = memory_now();
            run_.warm_phase_depth = player_.phase_stack().deepest;
            run_.warm_frame_depth = player_.frame_stack().deepest;
        }
    }
    void frame_ended(const GameState& s, BallOutcome o) override { player_.frame_ended(s, o); }

  private:
    SoakPlayer& player_;
    Run& run_;
    std::int64_t warm_points_;
};

void* play(void* arg) {
    Run& run = *static_cast<Run*>(arg);
    const SoakOptions& o = *run.options;
    const char top = 0;

    std::ofstream keys_out;
    if (o.keys_out) keys_out.open(*o.keys_out, std::ios::binary);
    auto host = std::make_unique<SimHost>(o.time);
    SoakKeys keys(o.keys_out ? &keys_out : nullptr);
    auto platform = std::make_unique<Platform>(*host);
    auto game = std::make_unique<Game>(*platform);
    SoakPlayer player(o, game->state);
    player.screen = &platform->screen();
    player.set_stack_top(&top);
    // Warm once 1% of the points (at least 10) have been played and every path has been taken.
    const std::int64_t warm_points = o.points / 100 > 10 ? o.points / 100 : 10;
    MemoryProbe probe(player, run, warm_points);
    platform->observe(&probe);
    platform->take_keys_from(&keys);
    keys.player = &player;
    GameRunner runner(*game);

    run.at_start = memory_now();
    const auto t0 = std::chrono::steady_clock::now();
    run.status = run_on_virtual_clock(runner, *host, {});
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.at_end = memory_now();

    const auto& ps = player.phase_stack();
    const auto& fs = player.frame_stack();
    std::printf("rally frames    %" PRId64 "\n", player.frames);
    std::printf("points          %" PRId64 " (player %" PRId64 ", computer %" PRId64 ")\n",
                player.points(), player.player_points, player.computer_points);
    std::printf("longest rally   %" PRId64 " returns by the player\n", player.longest_rally);
    std::printf("resident (KiB)  start %ld (peak %ld), after %" PRId64
                " points %ld (peak %ld), end %ld (peak %ld)\n",
                run.at_start.rss_kib, run.at_start.hwm_kib, warm_points, run.warmed.rss_kib,
                run.warmed.hwm_kib, run.at_end.rss_kib, run.at_end.hwm_kib);
    std::printf("stack (bytes)   phase entries %ld..%ld, frame ends %ld..%ld, of %zu KiB\n",
                static_cast<long>(ps.first), static_cast<long>(ps.deepest),
                static_cast<long>(fs.first), static_cast<long>(fs.deepest), o.stack_kib);
    std::printf("wall time       %.2f s (%.1f million rally frames a second)\n", run.seconds,
                static_cast<double>(player.frames) / run.seconds / 1e6);

    run.ok = true;
    if (!player.violation.empty()) {
        std::fprintf(stderr, "volley-soak: rally frame %" PRId64 ": %s\n", player.violation_frame,
                     player.violation.c_str());
        run.ok = false;
    }
    if (run.status != exit_ok || !player.finished) {
        std::fprintf(stderr, "volley-soak: the game ended early, exit status %d\n", run.status);
        run.ok = false;
    }
    if (ps.deepest != run.warm_phase_depth || fs.deepest != run.warm_frame_depth) {
        std::fprintf(stderr, "volley-soak: the stack grew from phase to phase\n");
        run.ok = false;
    }
    // Nothing is allocated in play: once warm, the peak must not move (a little slack for the
    // C library's own buffers).
    if (run.warmed.hwm_kib >= 0 && run.at_end.hwm_kib - run.warmed.hwm_kib > 256) {
        std::fprintf(stderr, "volley-soak: the resident peak grew by %ld KiB\n",
                     run.at_end.hwm_kib - run.warmed.hwm_kib);
        run.ok = false;
    }
    return nullptr;
}

bool parse_count(const char* text, std::int64_t& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < 0) return false;
    out = v;
    return true;
}

int usage() {
    std::fputs(
        "Usage: volley-soak [--frames N] [--points N] [--seed N] [--time HH:MM:SS.hh]\n"
        "                   [--stack-kib N] [--keys-out FILE]\n"
        "Plays until both N rally frames and N points are reached (default 100000000 and\n"
        "100000), checking every frame; --keys-out saves the keys for volley-sim --keys.\n",
        stderr);
    return 2;
}

int soak(int argc, char** argv) {
    SoakOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        std::int64_t n = 0;
        if (name == "--frames" && parse_count(value, n)) {
            o.frames = n;
        } else if (name == "--points" && parse_count(value, n)) {
            o.points = n;
        } else if (name == "--seed" && parse_count(value, n)) {
            o.seed = static_cast<std::uint64_t>(n);
        } else if (name == "--stack-kib" && parse_count(value, n) && n >= 64) {
            o.stack_kib = static_cast<std::size_t>(n);
        } else if (name == "--time" && parse_time_of_day(value, o.time)) {
        } else if (name == "--keys-out") {
            o.keys_out = value;
        } else {
            return usage();
        }
    }

    // A small fixed stack: a game whose phases called each other would overflow it.
    Run run;
    run.options = &o;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, o.stack_kib * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, play, &run) != 0) {
        std::fprintf(stderr, "volley-soak: cannot start the game's thread\n");
        return 2;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return run.ok ? 0 : 1;
}

}  // namespace
}  // namespace volley::robust

int main(int argc, char** argv) {
    return volley::robust::soak(argc, argv);
}
