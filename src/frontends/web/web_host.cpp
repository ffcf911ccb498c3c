// The JavaScript half of each service lives in the page's host object (page/host.js); the calls
// that wait hand control back to the page through Asyncify and resume when it wakes them.
#include "web_host.h"

#include <emscripten.h>

#include "frame_pacer.h"
#include "local_time.h"
#include "platform.h"
#include "trace.h"

namespace {

// Times cross as doubles: exact for 87 days of play, and no 64-bit integers at the boundary.
EM_JS(double, js_now, (), { return Module.volleyHost.now(); });
EM_JS(void, js_sleep_frame, (double until), {
    return Asyncify.handleSleep(function(wake) { Module.volleyHost.sleepFrame(until, wake); });
});
EM_JS(void, js_sleep_until, (double until), {
    return Asyncify.handleSleep(function(wake) { Module.volleyHost.sleepUntil(until, wake); });
});
EM_JS(void, js_wait_key, (),
      { return Asyncify.handleSleep(function(wake) { Module.volleyHost.waitKey(wake); }); });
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
    return options_.time ? *options_.time : local_time_now();
}

Time WebHost::now() {
    return static_cast<Time>(js_now());
}

bool WebHost::wait_until(Time t) {
    if (now() >= t) return true;
    frame_deadline_ = frame_deadline_after_wait(frame_deadline_, t);
    while (now() < t) js_sleep_until(static_cast<double>(t));
    return true;
}

bool WebHost::end_frame() {
    frame_deadline_ = next_frame_deadline(now(), frame_deadline_);
    // Frames run in bursts up to the clock, one burst per animation frame.
    while (now() < frame_deadline_) js_sleep_frame(static_cast<double>(frame_deadline_));
    return true;
}

bool WebHost::open_graphics() {
    return js_open_graphics() != 0;
}

void WebHost::restore_display() {
    js_restore_display();
}

int WebHost::next_input_byte() {
    if (next_byte_ >= options_.script.size()) return -1;
    return options_.script[next_byte_++];
}

bool WebHost::wait_for_key(const KeyQueue& keys) {
    while (!keys.has_key()) js_wait_key();
    frame_deadline_ = frame_deadline_after_wait(frame_deadline_, now());
    return true;
}

void WebHost::tone_queued(const Tone& tone) {
    js_tone(tone.hz, static_cast<double>(tone.start), static_cast<double>(tone.periods));
}

void WebHost::sound_stopped(Time at) {
    js_sound_stopped(static_cast<double>(at));
}

void WebHost::tone_requested(int hz, float ticks) {
    if (trace_) trace_->tone_requested(hz, ticks);
}

void WebHost::write_output(std::string_view text) {
    js_write(text.data(), static_cast<int>(text.size()));
}

void WebHost::press_any_key() {
    wait_until(now() + 500 * time_per_ms);
    if (!platform_) return;
    KeyQueue& keys = platform_->keyboard();
    keys.discard_all();
    wait_for_key(keys);
    keys.pop();  // the line after the key is the platform's, as in every front end
}

}  // namespace volley
