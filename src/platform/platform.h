// The services the game calls: screen, keyboard, speaker, dice and the end of the program.
// Written once for every front end; everything that differs between them sits behind Host.
// The calls that may wait are awaited: the game yields there to whoever drives it, with the
// Need that says what it waits for, and goes on when the driver resumes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "coroutine.h"
#include "framebuffer.h"
#include "host.h"
#include "key_queue.h"
#include "key_source.h"
#include "key_text.h"
#include "observer.h"
#include "random.h"
#include "tone_timeline.h"

namespace volley {

inline constexpr int exit_ok = 0;
inline constexpr int exit_fault = 255;

inline constexpr const char* illegal_function_call = "Illegal function call";
inline constexpr const char* overflow_message = "Overflow";

// The one screen mode there is: 640x350 in 16 colours.
inline constexpr int graphics_mode = 9;

// What the game waits for when it yields.
struct Need {
    enum class Kind : std::uint8_t {
        frame,    // a rally frame has closed: resume when the next is due (the driver's pacing)
        time,     // resume once the host's clock reaches `until`
        key,      // resume once the keyboard holds a key
        input,    // resume once the key source may have more (the front end's own input)
        any_key,  // the fault report's wait: a short pause, pending keys discarded, one key read
                  // and consumed; resume when that is done
        ended,    // the program is over: exit_status() says how
    };
    Kind kind = Kind::ended;
    Time until = 0;
};

class Platform {
    enum class Wait : std::uint8_t { none, frame, tone, key, read, report };

  public:
    explicit Platform(Host& host) : host_(host) {}
    ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // What the run is wired to, before it starts: where read_key's texts come from (the
    // keyboard when none), and who watches.
    void take_keys_from(KeySource* source) { source_ = source; }
    void observe(GameObserver* observer) { observer_ = observer; }
    GameObserver* observer() const { return observer_; }

    // Start and end of the run.
    void seed_random_from_clock();
    void clear_screen() { screen_.clear(); }
    void set_screen_mode(int mode);
    void end_program();
    // Stops the program with the fault report; the message names what went wrong, the place
    // where it happened. On a console the report's wait follows when the game has unwound.
    void fault(std::string_view message, std::string_view place);

    // Once the program has ended every service is inert and the game unwinds to its loop.
    bool ended() const { return ended_; }
    int exit_status() const { return exit_status_; }

    // The screen. A box given in game coordinates is rounded to pixels, and faults with an
    // overflow when a corner lies beyond the pixel range; one given in pixels cannot fault.
    void fill_box(float x1, float y1, float x2, float y2, int colour) {
        if (ended_) return;
        int a, b, c, d;
        if (!to_pixels(x1, y1, x2, y2, a, b, c, d)) {
            fault(overflow_message, "fill_box");
            return;
        }
        screen_.fill_box(a, b, c, d, static_cast<std::uint8_t>(colour));
    }
    void fill_pixel_box(int x1, int y1, int x2, int y2, int colour) {
        if (ended_) return;
        screen_.fill_box(x1, y1, x2, y2, static_cast<std::uint8_t>(colour));
    }
    int read_pixel(float x, float y) {
        if (ended_) return -1;
        int px, py;
        const bool ok_x = to_pixel(x, px), ok_y = to_pixel(y, py);
        if (!(ok_x & ok_y)) {
            fault(overflow_message, "read_pixel");
            return -1;
        }
        return screen_.pixel(px, py);
    }
    void set_text_position(int row, int column) { screen_.set_text_position(row, column); }
    void print_text(std::string_view text) {
        if (!ended_) screen_.print_text(text);
    }

    // The computer's dice.
    float random_unit() { return random_.random_unit(); }

    // What the awaited calls give the game.
    class [[nodiscard]] Awaited {
      public:
        bool await_ready() const noexcept { return ready_; }
        void await_suspend(co::coroutine_handle<> game) noexcept { p_.suspended_ = game; }

      protected:
        Awaited(Platform& p, bool ready) : p_(p), ready_(ready) {}
        Platform& p_;
        bool ready_;
    };
    class [[nodiscard]] KeyRead : public Awaited {
      public:
        KeyRead(Platform& p, bool ready) : Awaited(p, ready) {}
        KeyText await_resume() {
            if (!ready_) p_.end_wait();
            return p_.key_;
        }
    };
    class [[nodiscard]] Resumed : public Awaited {
      public:
        Resumed(Platform& p, bool ready) : Awaited(p, ready) {}
        void await_resume() {
            if (!ready_) p_.end_wait();
        }
    };

    // The keyboard: the next text, never waiting on the console; the empty one when no key waits.
    KeyRead read_key() {
        if (!ended_ && !source_ && !observer_ && !input_ended_) {  // a rally's every frame
            key_ = keys_.pop();
            tones_since_read_ = frames_since_read_ = 0;
            return {*this, true};
        }
        return read_key_slowly();
    }
    // The text the last read gave, once it is over (for the plain routines of resumable.h).
    const KeyText& last_key() const { return key_; }
    // Until a key is waiting, for waits that only wait for a key.
    Resumed wait_for_key();
    // The speaker: a request waits while the speaker has enough queued.
    Resumed play_tone(int hz, float ticks);
    // The close of a rally frame: its length is the driver's pacing.
    Resumed end_frame() {
        if (ended_) return {*this, true};
        ++frames_since_read_;
        if (source_) return end_frame_of_replay();
        return yield(Wait::frame);
    }
    // The end of the fault report, once the game has unwound; nothing when there was none.
    Resumed finish_report();

    // For the driver, while the game has yielded: what it waits for, whether that has come
    // (asking a source again), and going on from there.
    Need need() const {
        if (wait_ == Wait::frame) return {Need::Kind::frame, 0};
        return need_other();
    }
    bool wait_over() {
        if (wait_ == Wait::frame) return true;
        return wait_over_other();
    }
    // The routine that waited goes on; so does the caller of each routine that ends meanwhile
    // (hand_on), one after the other from here, never from inside the routine that ended.
    void resume() {
        do {
            // Not const: <experimental/coroutine> resumes only a mutable handle.
            co::coroutine_handle<> routine = suspended_;
            suspended_ = {};
            if (!routine) return;
            routine.resume();
        } while (wait_ == Wait::none);
    }
    // A routine that ended after it waited, in the driver's resume: its caller goes on next.
    void hand_on(co::coroutine_handle<> caller) { suspended_ = caller; }
    // Once resumed at a wait: what the wait's end does, before the game goes on from it.
    void end_wait() {
        if (wait_ == Wait::frame && !stop_requested_) {  // a rally's every frame
            wait_ = Wait::none;
            return;
        }
        wait_resumed();
    }
    // The player ends the program: the game ends at its wait, as a close of the window does.
    void stop() { stop_requested_ = true; }
    // From here on the next read ends the program as the end of redirected input does (a
    // run's bound, a replay's close, a recording that is full).
    void end_input() { input_ended_ = true; }

    // For front ends and tests.
    Framebuffer& screen() { return screen_; }
    const Framebuffer& screen() const { return screen_; }
    KeyQueue& keyboard() { return keys_; }
    RandomGenerator& random() { return random_; }
    const ToneTimeline& tones() const { return tones_; }

  private:
    void stop_sound();
    void finish(int status);
    void stopped_at(StopPoint where, std::uint64_t count);
    void got_key(const KeyText& key);
    Resumed yield(Wait wait, Time until = 0) {
        wait_ = wait;
        until_ = until;
        return {*this, false};
    }
    KeyRead read_key_slowly();
    Resumed end_frame_of_replay();
    KeyText read_resumed();
    Need need_other() const;
    bool wait_over_other();
    void wait_resumed();

    Host& host_;
    KeySource* source_ = nullptr;
    GameObserver* observer_ = nullptr;
    Framebuffer screen_;
    KeyQueue keys_;
    ToneTimeline tones_;
    RandomGenerator random_;
    bool ended_ = false;
    bool report_waits_ = false;
    bool input_ended_ = false;
    bool stop_requested_ = false;
    int exit_status_ = exit_ok;

    // Where the game stands since the last text read: a stop's place for recordings.
    std::uint64_t tones_since_read_ = 0;
    std::uint64_t frames_since_read_ = 0;

    // The game's wait, while it has yielded.
    co::coroutine_handle<> suspended_;
    Wait wait_ = Wait::none;
    Time until_ = 0;
    KeySupply supply_{};  // a read's last answer from the source
    KeyText key_{};       // the text a read gave
    // The tone that waits for its release.
    int tone_hz_ = 0;
    std::int64_t tone_periods_ = 0;
};

}  // namespace volley
