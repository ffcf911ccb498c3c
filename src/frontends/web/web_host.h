// The browser's host: the page's clock, canvas, keyboard and speaker, reached through JavaScript.
// Its waits yield to the page's event loop (ASYNCIFY), so the game's synchronous loop runs
// unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frame_pacer.h"
#include "host.h"

namespace volley {

class Platform;
class TraceWriter;

struct WebOptions {
    std::optional<TimeOfDay> time;  // fixed time of day; the page's clock when empty
    bool scripted = false;          // keys come from `script`, one byte per read, as redirected
    std::vector<std::uint8_t> script;
};

class WebHost : public Host {
  public:
    explicit WebHost(WebOptions options) : options_(std::move(options)) {}

    // The platform whose keyboard the fault report's wait empties.
    void attach(Platform& platform) { platform_ = &platform; }
    void set_trace(TraceWriter* trace) { trace_ = trace; }

    TimeOfDay time_of_day() override;
    Time now() override;
    bool wait_until(Time t) override;
    bool end_frame() override;

    bool open_graphics() override;
    void restore_display() override;

    bool input_redirected() override { return options_.scripted; }
    int next_input_byte() override;
    bool wait_for_key(const KeyQueue& keys) override;

    void tone_queued(const Tone& tone) override;
    void sound_stopped(Time at) override;
    void tone_requested(int hz, float ticks) override;

    void write_output(std::string_view text) override;
    std::string_view program_name() override { return "volley.wasm"; }
    bool console_interactive() override { return !options_.scripted; }
    void press_any_key() override;

  private:
    WebOptions options_;
    std::size_t next_byte_ = 0;
    Platform* platform_ = nullptr;
    TraceWriter* trace_ = nullptr;
    Time frame_deadline_ = no_frame_deadline;  // end of the last rally frame
};

}  // namespace volley
