// The services the game calls: screen, keyboard, speaker, dice and the end of the program.
// Written once for every front end; everything that differs between them sits behind Host.
#pragma once

#include <cstdint>
#include <string_view>

#include "framebuffer.h"
#include "host.h"
#include "key_queue.h"
#include "key_text.h"
#include "random.h"
#include "tone_timeline.h"

namespace volley {

inline constexpr int exit_ok = 0;
inline constexpr int exit_fault = 255;

// The one screen mode there is: 640x350 in 16 colours.
inline constexpr int graphics_mode = 9;

class Platform {
  public:
    explicit Platform(Host& host) : host_(host) {}
    ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Start and end of the run.
    void seed_random_from_clock() { random_.seed(host_.time_of_day()); }
    void clear_screen() { screen_.clear(); }
    void set_screen_mode(int mode);
    void end_program();
    // Stops the program with the fault report; the message names what went wrong, the place
    // where it happened.
    void fault(std::string_view message, std::string_view place);

    // Once the program has ended every service is inert and the game unwinds to its loop.
    bool ended() const { return ended_; }
    int exit_status() const { return exit_status_; }

    // The screen. A box given in game coordinates is rounded to pixels, and faults with an
    // overflow when a corner lies beyond the pixel range; one given in pixels cannot fault.
    void fill_box(float x1, float y1, float x2, float y2, int colour);
    void fill_pixel_box(int x1, int y1, int x2, int y2, int colour) {
        if (ended_) return;
        screen_.fill_box(x1, y1, x2, y2, static_cast<std::uint8_t>(colour));
    }
    int read_pixel(float x, float y);
    void set_text_position(int row, int column) { screen_.set_text_position(row, column); }
    void print_text(std::string_view text) {
        if (!ended_) screen_.print_text(text);
    }

    // The keyboard: never waits on the console, takes the next byte when redirected.
    KeyText read_key();
    // Blocks until a key is waiting, for waits that only wait for a key.
    void wait_for_key();

    // The speaker.
    void play_tone(int hz, float ticks);

    // The computer's dice.
    float random_unit() { return random_.random_unit(); }

    // The close of a rally frame: the host's pacing.
    void end_frame() {
        if (!ended_ && !host_.end_frame()) end_program();
    }

    // For front ends and tests.
    Framebuffer& screen() { return screen_; }
    const Framebuffer& screen() const { return screen_; }
    KeyQueue& keyboard() { return keys_; }
    RandomGenerator& random() { return random_; }
    const ToneTimeline& tones() const { return tones_; }

  private:
    void stop_sound();
    void finish(int status);
    void learn_input_kind();

    Host& host_;
    Framebuffer screen_;
    KeyQueue keys_;
    ToneTimeline tones_;
    RandomGenerator random_;
    bool redirected_known_ = false;
    bool redirected_ = false;
    bool replayed_ = false;
    bool ended_ = false;
    int exit_status_ = exit_ok;
};

inline constexpr const char* illegal_function_call = "Illegal function call";
inline constexpr const char* overflow_message = "Overflow";

}  // namespace volley
