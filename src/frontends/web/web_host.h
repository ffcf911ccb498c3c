// The browser's host: the page's clock, canvas, speaker and console, reached through JavaScript.
// Every call returns at once; the page waits between the game's steps, never inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host.h"
#include "key_source.h"

namespace volley {

class WebHost : public Host {
  public:
    // `time` fixes the time of day; the page's clock gives it when empty. `scripted`: the keys
    // come from the address, as redirected input.
    WebHost(std::optional<TimeOfDay> time, bool scripted) : time_(time), scripted_(scripted) {}

    TimeOfDay time_of_day() override;
    Time now() override;

    bool open_graphics() override;
    void restore_display() override;

    void tone_queued(const Tone& tone) override;
    void sound_stopped(Time at) override;

    void write_output(std::string_view text) override;
    std::string_view program_name() override { return "volley.wasm"; }
    bool console_interactive() override { return !scripted_; }

  private:
    std::optional<TimeOfDay> time_;
    bool scripted_;
};

// The page's redirected input: the bytes of the address's script, one a read, then its end.
class ScriptKeys : public KeySource {
  public:
    explicit ScriptKeys(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    KeySupply next(Time) override {
        if (next_ >= bytes_.size()) return KeySupply::end();
        return KeySupply::text(KeyText::character(bytes_[next_++]));
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

}  // namespace volley
