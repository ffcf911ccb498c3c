// A host that passes every call on to another: the base of the hosts that record, replay or
// trace a game around whatever front end runs it.
#pragma once

#include "host.h"

namespace volley {

// Each override hands its arguments to the wrapped Host and returns that host's answer unchanged,
// so a derived class overrides just the calls it wants to see or alter. Such an override replaces
// the forwarding, so it has to call inner() itself where the wrapped host should still act, as
// RecordingHost does after counting a tone. A relay is itself a Host, so one can wrap another.
class HostRelay : public Host {
  public:
    explicit HostRelay(Host& inner) : inner_(inner) {}

    TimeOfDay time_of_day() override { return inner_.time_of_day(); }
    Time now() override { return inner_.now(); }
    bool wait_until(Time t) override { return inner_.wait_until(t); }
    bool end_frame() override { return inner_.end_frame(); }
    bool open_graphics() override { return inner_.open_graphics(); }
    void restore_display() override { inner_.restore_display(); }
    bool input_redirected() override { return inner_.input_redirected(); }
    int next_input_byte() override { return inner_.next_input_byte(); }
    bool wait_for_key(const KeyQueue& keys) override { return inner_.wait_for_key(keys); }
    bool input_replayed() override { return inner_.input_replayed(); }
    bool next_replayed_key(KeyText& key) override { return inner_.next_replayed_key(key); }
    bool input_ended() override { return inner_.input_ended(); }
    void key_read(const KeyText& key) override { inner_.key_read(key); }
    void tone_queued(const Tone& tone) override { inner_.tone_queued(tone); }
    void sound_stopped(Time at) override { inner_.sound_stopped(at); }
    void tone_requested(int hz, float ticks) override { inner_.tone_requested(hz, ticks); }
    bool stop_before_tone() override { return inner_.stop_before_tone(); }
    void write_output(std::string_view text) override { inner_.write_output(text); }
    std::string_view program_name() override { return inner_.program_name(); }
    bool console_interactive() override { return inner_.console_interactive(); }
    void press_any_key() override { inner_.press_any_key(); }

  protected:
    Host& inner() { return inner_; }

  private:
    // Not owned: the wrapped host must outlive the relay, destructor included, since
    // RecordingHost's destructor can still ask it for the time.
    Host& inner_;
};

}  // namespace volley
