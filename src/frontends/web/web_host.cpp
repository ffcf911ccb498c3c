// The JavaScript half of each service lives in the page's host object (page/host.js).
#include "web_host.h"

#include <emscripten.h>

#include "local_time.h"

namespace {

// Times cross as doubles: exact for 87 days of play, and no 64-bit integers at the boundary.
EM_JS(double, js_now, (), { return Module.volleyHost.now(); });
EM_JS(int, js_open_graphics, (), { return Module.volleyHost.openGraphics() ? 1 : 0; });
EM_JS(void, js_restore_display, (), { Module.volleyHost.restoreDisplay(); });
EM_JS(void, js_tone, (int hz, double start, double periods),
      { Module.volleyHost.tone(hz, start, periods); });
EM_JS(void, js_sound_stopped, (double at), { Module.volleyHost.soundStopped(at); });
EM_JS(void, js_write, (const char* text, int size),
      { Module.volleyHost.write(UTF8ToString(text, size)); });

}  // namespace

namespace volley {

TimeOfDay WebHost::time_of_day() {
    return time_ ? *time_ : local_time_now();
}

Time WebHost::now() {
    return static_cast<Time>(js_now());
}

bool WebHost::open_graphics() {
    return js_open_graphics() != 0;
}

void WebHost::restore_display() {
    js_restore_display();
}

void WebHost::tone_queued(const Tone& tone) {
    js_tone(tone.hz, static_cast<double>(tone.start), static_cast<double>(tone.periods));
}

void WebHost::sound_stopped(Time at) {
    js_sound_stopped(static_cast<double>(at));
}

void WebHost::write_output(std::string_view text) {
    js_write(text.data(), static_cast<int>(text.size()));
}

}  // namespace volley
