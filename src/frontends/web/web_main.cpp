// The entry points that the page calls: start a game, step it, hand it keys, read its screen, its
// trace and its recording; and check a replay the page was given and watch it with the replay
// player, on a clock the page drives. One game runs at a time, or one replay is watched. A step
// runs the game until it next waits for something that has not come yet and says what that is; the
// page waits for it on its event loop and steps again, so nothing here ever blocks.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "game.h"
#include "paced_runner.h"
#include "palette.h"
#include "platform.h"
#include "read_log.h"
#include "replay_file.h"
#include "replay_player.h"
#include "trace.h"
#include "web_host.h"

namespace volley {
namespace {

EM_JS(void, js_phase, (const char* name), { Module.volleyHost.phase(UTF8ToString(name)); });
EM_JS(void, js_replay_tone, (int hz, double start, double periods),
      { Module.volleyHost.tone(hz, start, periods); });
EM_JS(void, js_replay_cut, (double at), { Module.volleyHost.soundStopped(at); });

// Tells the page the phase and counts rally frames.
class PageObserver : public GameObserver {
  public:
    void phase_entered(Phase phase) override { js_phase(phase_name(phase)); }
    void frame_ended(const GameState&, BallOutcome) override { ++frames; }
    double frames = 0;
};

// Every game the page plays is recorded as the replay file keeps it, so that the player may save
// or share it at any moment; a record that is full ends the game's input, as the recorder does.
class PageRecording : public GameObserver {
  public:
    explicit PageRecording(Platform& platform) : platform_(platform) {}
    void seeded(TimeOfDay time, Time at) override {
        log_.begin(time, at);
        if (log_.check_room()) platform_.end_input();
    }
    void key_read(const KeyText& key, Time at) override {
        if (log_.read(key, at)) platform_.end_input();
    }
    void stopped(StopPoint where, std::uint64_t count) override { log_.stopped(where, count); }
    // The file as it stands if the game ended now.
    std::string bytes() const { return log_.bytes(); }

  private:
    Platform& platform_;
    ReadLog log_;
};

// The trace is kept in memory for the page to read.
struct MemoryFile {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
    MemoryFile() : file(open_memstream(&data, &size)) {}
    ~MemoryFile() {
        if (file) std::fclose(file);
        std::free(data);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
};

// What page_step asks the page to wait for; an exit status (0 and up) once the game is over.
enum Wait : int {
    wait_frame = -1,  // until page_until(), the next rally frame's deadline: an animation frame
    wait_time = -2,   // until page_until(): a timer
    wait_key = -3,    // a key pushed
};

class Session {
  public:
    Session(std::optional<TimeOfDay> time, const std::uint8_t* script, int script_size, bool traced)
        : host_(time, script_size >= 0),
          platform_(host_),
          recording_(platform_),
          game_(platform_),
          runner_(game_),
          paced_(runner_, host_, platform_.keyboard()) {
        if (script_size >= 0) {
            keys_ = std::make_unique<ScriptKeys>(
                std::vector<std::uint8_t>(script, script + script_size));
            platform_.take_keys_from(keys_.get());
        }
        if (traced) {
            trace_file_ = std::make_unique<MemoryFile>();
            trace_ = std::make_unique<TraceWriter>(trace_file_->file);
            fan_.add(trace_.get());
        }
        fan_.add(&page_);
        fan_.add(&recording_);
        platform_.observe(&fan_);
    }

    // Runs the game on while what it waits for has come: rally frames up to the clock, waits
    // whose moment has passed, a key that is there. Says what to wait for next.
    int step() {
        if (!running()) return status_;
        wake_ = paced_.run(host_.now());
        switch (wake_.kind) {
            case Wake::Kind::frame:
            case Wake::Kind::input:  // the next animation frame asks again
                return wait_frame;
            case Wake::Kind::time:
                return wait_time;
            case Wake::Kind::key:
            case Wake::Kind::any_key:
                return wait_key;
            case Wake::Kind::ended:
                break;
        }
        status_ = runner_.exit_status();
        if (trace_) trace_->exit(status_);
        return status_;
    }

    bool running() const { return wake_.kind != Wake::Kind::ended; }
    double until() const { return static_cast<double>(wake_.at); }
    Platform& platform() { return platform_; }
    double frames() const { return page_.frames; }
    MemoryFile* trace_file() { return trace_file_.get(); }
    std::string recording() const { return recording_.bytes(); }

  private:
    WebHost host_;
    Platform platform_;
    std::unique_ptr<ScriptKeys> keys_;
    std::unique_ptr<MemoryFile> trace_file_;
    std::unique_ptr<TraceWriter> trace_;
    PageObserver page_;
    PageRecording recording_;
    ObserverFan fan_;
    Game game_;
    GameRunner runner_;
    PacedRunner<GameRunner> paced_;

    Wake wake_{Wake::Kind::input, 0};  // the first step starts the game
    int status_ = exit_ok;
};

// A replay watched: the player plays it on the page's clock; the trace, when asked for, hears
// every event of the game once, however the page seeks.
class Watching {
  public:
    Watching(Replay replay, bool traced) : replay_(std::move(replay)) {
        if (traced) {
            trace_file_ = std::make_unique<MemoryFile>();
            trace_ = std::make_unique<TraceWriter>(trace_file_->file);
        }
        player_ = std::make_unique<ReplayPlayer>(replay_, trace_.get());
        played();
    }

    ReplayPlayer& player() { return *player_; }
    MemoryFile* trace_file() { return trace_file_.get(); }
    void sound(bool on) { sound_ = on; }

    // What the last play told: its sounds to the speaker while they are wanted, and the trace's
    // exit once the game is over.
    void played() {
        if (sound_) {
            for (const PlayedSound& s : player_->sounds()) {
                if (s.cut)
                    js_replay_cut(static_cast<double>(s.at));
                else
                    js_replay_tone(s.tone.hz, static_cast<double>(s.tone.start),
                                   static_cast<double>(s.tone.periods));
            }
        }
        if (trace_ && !exit_traced_ && player_->ended()) {
            trace_->exit(player_->exit_status());
            exit_traced_ = true;
        }
    }

  private:
    Replay replay_;  // the player's, for its whole life
    std::unique_ptr<MemoryFile> trace_file_;
    std::unique_ptr<TraceWriter> trace_;
    std::unique_ptr<ReplayPlayer> player_;
    bool sound_ = false;
    bool exit_traced_ = false;
};

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): the page's entry points
// share the one game and its screen
std::unique_ptr<Session> session;
std::unique_ptr<Watching> watching;
std::uint8_t rgba[screen_width * screen_height * 4];
Framebuffer::Pixels shown{};   // what the canvas last got
std::string recorded;          // the bytes page_recording last handed out
std::string message;           // why the last replay was refused
std::optional<Replay> opened;  // the replay the page was last given
std::string state_text;        // what page_player_state last handed out
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// A moment from the page, which may be anything a double holds: beyond the longest replay is
// as good as its end.
Time page_time(double t) {
    constexpr double most = 4e18;  // past every replay's end, and inside 64 bits
    if (!(t > 0)) return 0;
    return t >= most ? static_cast<Time>(most) : static_cast<Time>(t);
}

// The screen the canvas shows: the replay's while one is watched, else the game's.
const Framebuffer* shown_screen() {
    if (watching) return &watching->player().screen();
    return session ? &session->platform().screen() : nullptr;
}

}  // namespace
}  // namespace volley

using namespace volley;

extern "C" {

// Starts a game; page_step then runs it. `time` fixes the time of day as HH:MM:SS[.hh];
// empty, the page's clock gives it. `script_size` < 0: keys from the page's keyboard; otherwise
// the bytes at `script` (copied here), as redirected input. 0 when started; -1 while another
// game runs, and -2 for a malformed time.
EMSCRIPTEN_KEEPALIVE int page_start(const char* time, const std::uint8_t* script, int script_size,
                                    int traced) {
    if (session && session->running()) return -1;
    std::optional<TimeOfDay> fixed;
    if (time && *time) {
        TimeOfDay t;
        if (!parse_time_of_day(time, t)) return -2;
        fixed = t;
    }
    session.reset();
    session = std::make_unique<Session>(fixed, script, script_size, traced != 0);
    return 0;
}

// Runs the game until it waits for what has not come: -1 the next rally frame, due at
// page_until() (an animation frame); -2 a moment, page_until() (a timer); -3 a key. Once the
// game is over, its exit status, and the trace ends with it. -4 when no game was started.
EMSCRIPTEN_KEEPALIVE int page_step() {
    return session ? session->step() : -4;
}

// The moment the last step's wait lasts until, on the page's clock.
EMSCRIPTEN_KEEPALIVE double page_until() {
    return session ? session->until() : 0;
}

// Queues a key text of one or two bytes; 0 when the keyboard's buffer was full and it was dropped.
EMSCRIPTEN_KEEPALIVE int page_push_key(int size, int first, int second) {
    if (!session || !session->running() || size < 1 || size > 2) return 0;
    const KeyText key =
        size == 1
            ? KeyText::character(static_cast<std::uint8_t>(first))
            : KeyText{2, {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)}};
    return session->platform().keyboard().push(key) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int page_keys_waiting() {
    return session ? static_cast<int>(session->platform().keyboard().size()) : 0;
}

// What changed on the screen since the last call, for the canvas, as rectangles: a count, then
// for each its top row, rows, left column and columns. The picture stands whole at
// page_screen_rgba() as RGBA in the standard palette, only the changed pixels converted again.
// nullptr when nothing changed; `always`, the whole screen as one.
EMSCRIPTEN_KEEPALIVE const std::int32_t* page_screen_update(int always) {
    const Framebuffer* screen = shown_screen();
    if (!screen) return nullptr;
    const auto& pixels = screen->pixels();
    // A few rectangles around what moved (the ball, a paddle, a score), so that the canvas takes
    // a few hundred pixels a picture rather than the box around all of them; rows or columns
    // this close together go into one, and more than `most` become the box around them all.
    constexpr int join_rows = 8;
    constexpr int join_columns = 32;
    constexpr int most = 16;
    struct Rect {
        int top, bottom, left, right;
    };
    Rect rects[most + 1];
    int n = 0;
    if (always) {
        rects[n++] = {0, screen_height, 0, screen_width};
    } else {
        const auto differs = [&](int y, int x) {
            return pixels[y * screen_width + x] != shown[y * screen_width + x];
        };
        int y = 0;
        while (y < screen_height && n <= most) {
            // A band: changed rows with gaps shorter than join_rows.
            if (std::memcmp(&pixels[y * screen_width], &shown[y * screen_width], screen_width) ==
                0) {
                ++y;
                continue;
            }
            const int top = y;
            int bottom = y + 1;
            for (++y; y < screen_height && y - bottom < join_rows; ++y)
                if (std::memcmp(&pixels[y * screen_width], &shown[y * screen_width],
                                screen_width) != 0)
                    bottom = y + 1;
            y = bottom;
            bool column[screen_width] = {};
            for (int r = top; r < bottom; ++r)
                for (int x = 0; x < screen_width; ++x) column[x] = column[x] || differs(r, x);
            // Its runs of changed columns, with gaps shorter than join_columns.
            for (int x = 0; x < screen_width && n <= most;) {
                if (!column[x]) {
                    ++x;
                    continue;
                }
                const int left = x;
                int right = x + 1;
                for (++x; x < screen_width && x - right < join_columns; ++x)
                    if (column[x]) right = x + 1;
                x = right;
                rects[n++] = {top, bottom, left, right};
            }
        }
        if (!n) return nullptr;
        if (n > most) {
            // Too many to send one by one: the box around every changed pixel.
            Rect all{screen_height, 0, screen_width, 0};
            for (int r = 0; r < screen_height; ++r)
                for (int x = 0; x < screen_width; ++x)
                    if (differs(r, x))
                        all = {std::min(all.top, r), r + 1, std::min(all.left, x),
                               std::max(all.right, x + 1)};
            rects[0] = all;
            n = 1;
        }
    }
    static std::int32_t changed[1 + 4 * most];
    changed[0] = n;
    for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        for (int y = r.top; y < r.bottom; ++y) {
            const int row = y * screen_width;
            std::memcpy(&shown[row + r.left], &pixels[row + r.left], r.right - r.left);
            std::uint8_t* out = &rgba[(row + r.left) * 4];
            for (int p = row + r.left; p < row + r.right; ++p) {
                const Rgba c = pc_rgba(pixels[p]);
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = c.a;
                out += 4;
            }
        }
        std::int32_t* out = &changed[1 + 4 * i];
        out[0] = r.top;
        out[1] = r.bottom - r.top;
        out[2] = r.left;
        out[3] = r.right - r.left;
    }
    return changed;
}

// The picture as the canvas shows it, 640x350 RGBA, kept by page_screen_update.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_screen_rgba() {
    return rgba;
}

// The colour numbers themselves, 640x350, one byte a pixel.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_screen_indices() {
    const Framebuffer* screen = shown_screen();
    return screen ? screen->pixels().data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE double page_frames() {
    return session ? session->frames() : 0;
}

// The trace so far as JSON Lines; its length in bytes goes to `*size`.
EMSCRIPTEN_KEEPALIVE const char* page_trace(int* size) {
    *size = 0;
    MemoryFile* trace = watching  ? watching->trace_file()
                        : session ? session->trace_file()
                                  : nullptr;
    if (!trace) return nullptr;
    std::fflush(trace->file);
    *size = static_cast<int>(trace->size);
    return trace->data;
}

// The game's recording as a replay file, as it stands now (the whole game once it is over); its
// length goes to `*size`. Valid until the next call. nullptr when no game was started.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_recording(int* size) {
    *size = 0;
    if (!session) return nullptr;
    recorded = session->recording();
    *size = static_cast<int>(recorded.size());
    return reinterpret_cast<const std::uint8_t*>(recorded.data());
}

// Checks the bytes of a replay as volley-sim reads a file: 0 when it is whole and ours, kept for
// playing; -1 when refused, with page_message() naming `name` and the problem in one line.
EMSCRIPTEN_KEEPALIVE int page_open_replay(const std::uint8_t* bytes, int size, const char* name) {
    Replay replay;
    std::string problem;
    const std::string_view view(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(size < 0 ? 0 : size));
    if (!decode_replay(view, replay, problem)) {
        message = std::string(name ? name : "the replay") + " " + problem;
        return -1;
    }
    opened = std::move(replay);
    message.clear();
    return 0;
}

// The game in play is let go where it stands, for a replay to be watched.
EMSCRIPTEN_KEEPALIVE void page_abandon() {
    session.reset();
}

// The line that says why the last replay was refused.
EMSCRIPTEN_KEEPALIVE const char* page_message() {
    return message.c_str();
}

// Watches the replay that page_open_replay last took (traced: with a trace for page_trace), at
// its start. 0, or -1 when there is none.
EMSCRIPTEN_KEEPALIVE int page_player_open(int traced) {
    if (!opened) return -1;
    watching.reset();
    watching = std::make_unique<Watching>(std::move(*opened), traced != 0);
    opened.reset();
    return 0;
}

EMSCRIPTEN_KEEPALIVE void page_player_close() {
    watching.reset();
}

// Times in the game's units (the timeline's), as doubles: exact for 87 days of play.
EMSCRIPTEN_KEEPALIVE double page_player_time() {
    return watching ? static_cast<double>(watching->player().position()) : 0;
}

// The game's end, or the replay's last moment until the end is known.
EMSCRIPTEN_KEEPALIVE double page_player_length() {
    return watching ? static_cast<double>(watching->player().length()) : 0;
}

EMSCRIPTEN_KEEPALIVE int page_player_ended() {
    return watching && watching->player().ended() ? 1 : 0;
}

// Whether the tones of the play go to the speaker: at 1x only.
EMSCRIPTEN_KEEPALIVE void page_player_sound(int on) {
    if (watching) watching->sound(on != 0);
}

// Plays on to `t`, as time passes.
EMSCRIPTEN_KEEPALIVE void page_player_advance(double t) {
    if (!watching) return;
    watching->player().play_to(page_time(t));
    watching->played();
}

// Straight to `t`, exactly, in silence.
EMSCRIPTEN_KEEPALIVE void page_player_seek(double t) {
    if (!watching) return;
    watching->player().seek(page_time(t));
    watching->played();
}

// Rally frames closed by the position.
EMSCRIPTEN_KEEPALIVE double page_player_frames() {
    return watching ? static_cast<double>(watching->player().frames()) : 0;
}

// The game at the position as volley-sim --state writes it: one line of JSON.
EMSCRIPTEN_KEEPALIVE const char* page_player_state() {
    if (!watching) return "";
    const ReplayPlayer& p = watching->player();
    state_text = state_json(p.phase(), p.frames(), p.state());
    return state_text.c_str();
}

// What the player's keyframes hold now, in bytes.
EMSCRIPTEN_KEEPALIVE double page_player_keyframe_bytes() {
    return watching
               ? static_cast<double>(watching->player().keyframes() * ReplayPlayer::keyframe_size())
               : 0;
}

// One rally frame forward (`direction` > 0) or back.
EMSCRIPTEN_KEEPALIVE void page_player_frame(int direction) {
    if (!watching) return;
    if (direction > 0)
        watching->player().frame_forward();
    else
        watching->player().frame_back();
    watching->played();
}

}  // extern "C"
