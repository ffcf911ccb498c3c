// The entry points that the page calls: start a game, hand it keys, read its screen and its trace.
// One game runs at a time; volley_run sleeps inside its waits, so the page calls it asynchronously.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game.h"
#include "palette.h"
#include "platform.h"
#include "trace.h"
#include "web_host.h"

namespace volley {
namespace {

EM_JS(void, js_phase, (const char* name), { Module.volleyHost.phase(UTF8ToString(name)); });

// Tells the page the phase, counts rally frames and passes everything on to the trace.
class PageObserver : public GameObserver {
  public:
    explicit PageObserver(TraceWriter* trace) : trace_(trace) {}
    void phase_entered(Phase phase) override {
        js_phase(phase_name(phase));
        if (trace_) trace_->phase_entered(phase);
    }
    void frame_ended(const GameState& state, BallOutcome outcome) override {
        ++frames;
        if (trace_) trace_->frame_ended(state, outcome);
    }
    double frames = 0;

  private:
    TraceWriter* trace_;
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

struct Session {
    explicit Session(WebOptions options, bool traced) : host(std::move(options)), platform(host) {
        if (traced) {
            trace_file = std::make_unique<MemoryFile>();
            trace = std::make_unique<TraceWriter>(trace_file->file);
            host.set_trace(trace.get());
        }
        observer = std::make_unique<PageObserver>(trace.get());
        game = std::make_unique<Game>(platform, observer.get());
        host.attach(platform);
    }
    WebHost host;
    Platform platform;
    std::unique_ptr<MemoryFile> trace_file;
    std::unique_ptr<TraceWriter> trace;
    std::unique_ptr<PageObserver> observer;
    std::unique_ptr<Game> game;
    bool running = false;
};

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): the page's entry points
// share the one game and its screen
std::unique_ptr<Session> session;
std::uint8_t rgba[screen_width * screen_height * 4];
Framebuffer::Pixels shown{};  // what the canvas last got
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace
}  // namespace volley

using namespace volley;

extern "C" {

// Runs a whole game and returns its exit status. `time` fixes the time of day as HH:MM:SS[.hh];
// empty, the page's clock gives it. `script_size` < 0: keys from the page's keyboard; otherwise
// the bytes at `script`, as redirected input. Returns at once -1 while another game runs, and -2
// for a malformed time.
EMSCRIPTEN_KEEPALIVE int volley_run(const char* time, const std::uint8_t* script, int script_size,
                                    int traced) {
    if (session && session->running) return -1;
    WebOptions options;
    if (time && *time) {
        TimeOfDay t;
        if (!parse_time_of_day(time, t)) return -2;
        options.time = t;
    }
    if (script_size >= 0) {
        options.scripted = true;
        options.script.assign(script, script + script_size);
    }
    session.reset();
    session = std::make_unique<Session>(std::move(options), traced != 0);
    session->running = true;
    const int status = run_game(*session->game);
    if (session->trace) session->trace->exit(status);
    session->running = false;
    return status;
}

// Queues a key text of one or two bytes; 0 when the keyboard's buffer was full and it was dropped.
EMSCRIPTEN_KEEPALIVE int volley_push_key(int size, int first, int second) {
    if (!session || !session->running || size < 1 || size > 2) return 0;
    const KeyText key =
        size == 1
            ? KeyText::character(static_cast<std::uint8_t>(first))
            : KeyText{2, {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)}};
    return session->platform.keyboard().push(key) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int volley_keys_waiting() {
    return session ? static_cast<int>(session->platform.keyboard().size()) : 0;
}

// What changed on the screen since the last call, for the canvas: five numbers, the first row
// and the number of rows that changed, the columns [left, right) within them, and where their
// pixels lie, as RGBA in the standard palette. nullptr when nothing changed, unless `always`.
EMSCRIPTEN_KEEPALIVE const std::int32_t* volley_screen_update(int always) {
    if (!session) return nullptr;
    const auto& pixels = session->platform.screen().pixels();
    int top = 0, bottom = screen_height, left = 0, right = screen_width;
    if (!always) {
        while (top < bottom && std::memcmp(&pixels[top * screen_width], &shown[top * screen_width],
                                           screen_width) == 0)
            ++top;
        if (top == bottom) return nullptr;
        while (std::memcmp(&pixels[(bottom - 1) * screen_width],
                           &shown[(bottom - 1) * screen_width], screen_width) == 0)
            --bottom;
        left = screen_width;
        right = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                if (pixels[y * screen_width + x] != shown[y * screen_width + x]) {
                    if (x < left) left = x;
                    if (x >= right) right = x + 1;
                }
            }
        }
    }
    std::memcpy(&shown[top * screen_width], &pixels[top * screen_width],
                (bottom - top) * screen_width);
    std::uint8_t* out = rgba;
    for (int i = top * screen_width; i < bottom * screen_width; ++i) {
        const Rgba c = pc_rgba(pixels[i]);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = c.a;
        out += 4;
    }
    static std::int32_t changed[5];
    changed[0] = top;
    changed[1] = bottom - top;
    changed[2] = left;
    changed[3] = right;
    changed[4] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(rgba));
    return changed;
}

// The colour numbers themselves, 640x350, one byte a pixel.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* volley_screen_indices() {
    return session ? session->platform.screen().pixels().data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE double volley_frames() {
    return session ? session->observer->frames : 0;
}

// The trace so far as JSON Lines; its length in bytes goes to `*size`.
EMSCRIPTEN_KEEPALIVE const char* volley_trace(int* size) {
    *size = 0;
    if (!session || !session->trace_file) return nullptr;
    std::fflush(session->trace_file->file);
    *size = static_cast<int>(session->trace_file->size);
    return session->trace_file->data;
}

}  // extern "C"
