// The real game's Host: the monotonic clock, frames paced at 1000 a second, waits that sleep
// and give the picture to the window meanwhile, keys from the window or standard input.
#pragma once

#include <condition_variable>
#include <mutex>

#include "clock.h"
#include "console.h"
#include "frame_pacer.h"
#include "front_end.h"
#include "host.h"
#include "shared_picture.h"
#include "stats.h"
#include "stop_signal.h"
#include "tone_player.h"

namespace volley {

class SdlHost : public Host {
  public:
    struct Parts {
        const Clock& clock;
        SharedPicture& picture;
        FrontEnd& front;
        TonePlayer& tones;
        StopSignal& stop;
        Stats* stats;
        bool redirected;
    };
    explicit SdlHost(const Parts& parts) : p_(parts), input_(parts.stop.fd()) {}

    // The game thread takes the picture before the game starts and gives it back at the end.
    // It also asks for a scheduling priority above the desktop's, where that is allowed: a frame
    // lasts a millisecond, and a busy machine may otherwise wake it several late.
    void begin_game();
    void end_game() { release_picture(); }
    // From any thread: a key was queued or the program is to end; the game's waits look again.
    void wake();

    TimeOfDay time_of_day() override;
    Time now() override { return p_.clock.now(); }
    bool wait_until(Time t) override;
    bool end_frame() override;
    bool open_graphics() override;
    void restore_display() override;
    bool input_redirected() override { return p_.redirected; }
    int next_input_byte() override;
    bool wait_for_key(const KeyQueue& keys) override;
    void tone_queued(const Tone& tone) override {
        if (p_.stats) p_.stats->tone(tone.start);
        p_.tones.add(tone);
    }
    void sound_stopped(Time at) override { p_.tones.cut(at); }
    void write_output(std::string_view text) override { write_to_stdout(text); }
    std::string_view program_name() override { return "volley"; }
    bool console_interactive() override { return console_is_interactive(); }
    void press_any_key() override;

    // A read of standard input that failed (its errno), 0 when none did: the game ended there
    // as at the end of input, but that was no end.
    int input_error() const { return input_.error(); }

  private:
    // At every step that may not sleep: every few milliseconds, the picture goes to a window
    // that waits for it, and a thread that has not slept since the last look sleeps briefly.
    void give_way_if_due();
    void release_picture();
    // Runs `wait` with the picture given to the window, and takes it back afterwards.
    template <class Wait>
    auto with_picture_released(Wait wait) {
        release_picture();
        auto result = wait();
        p_.picture.mutex.lock();
        return result;
    }
    bool sleep_until(Clock::Point deadline);

    Parts p_;
    InputBytes input_;
    std::mutex wait_mutex_;
    std::condition_variable woken_;
    Time frame_deadline_ = no_frame_deadline;  // end of the last rally frame on the frame clock
    std::chrono::steady_clock::time_point next_look_{};
    long switches_ = -1;    // this thread's voluntary context switches at the last look
    unsigned overdue_ = 0;  // waits that were already over
};

}  // namespace volley
