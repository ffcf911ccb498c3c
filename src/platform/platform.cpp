// The platform's rules: modes, the fault report, key texts, the speaker's limits and waits.
#include "platform.h"

#include <cmath>
#include <string>

namespace volley {

void Platform::set_screen_mode(int mode) {
    if (ended_) return;
    if (mode != graphics_mode || !host_.open_graphics()) {
        fault(illegal_function_call, "set_screen_mode");
        return;
    }
    screen_.clear();
}

void Platform::stop_sound() {
    tones_.stop();
    host_.sound_stopped(host_.now());
}

void Platform::finish(int status) {
    host_.restore_display();
    ended_ = true;
    exit_status_ = status;
}

void Platform::end_program() {
    if (ended_) return;
    stop_sound();
    finish(exit_ok);
}

void Platform::fault(std::string_view message, std::string_view place) {
    if (ended_) return;
    std::string line = "\n";
    line += message;
    line += " in ";
    line += host_.program_name();
    line += " at ";
    line += place;
    line += "\n";
    host_.write_output(line);
    stop_sound();
    if (host_.console_interactive()) {
        host_.write_output("\nPress any key to return to system");
        host_.press_any_key();
        host_.write_output("\n");
    }
    finish(exit_fault);
}

void Platform::fill_box(float x1, float y1, float x2, float y2, int colour) {
    if (ended_) return;
    int a, b, c, d;
    const bool ok_a = to_pixel(x1, a), ok_b = to_pixel(y1, b);
    const bool ok_c = to_pixel(x2, c), ok_d = to_pixel(y2, d);
    if (!(ok_a & ok_b & ok_c & ok_d)) {
        fault(overflow_message, "fill_box");
        return;
    }
    screen_.fill_box(a, b, c, d, static_cast<std::uint8_t>(colour));
}

int Platform::read_pixel(float x, float y) {
    if (ended_) return -1;
    int px, py;
    const bool ok_x = to_pixel(x, px), ok_y = to_pixel(y, py);
    if (!(ok_x & ok_y)) {
        fault(overflow_message, "read_pixel");
        return -1;
    }
    return screen_.pixel(px, py);
}

void Platform::learn_input_kind() {
    if (redirected_known_) return;
    replayed_ = host_.input_replayed();
    redirected_ = !replayed_ && host_.input_redirected();
    redirected_known_ = true;
}

KeyText Platform::read_key() {
    if (ended_) return {};
    if (host_.input_ended()) {
        end_program();
        return {};
    }
    learn_input_kind();
    KeyText key;
    if (replayed_) {
        if (!host_.next_replayed_key(key)) {
            end_program();  // the replay has no more: as the end of redirected input
            return {};
        }
    } else if (redirected_) {
        const int byte = host_.next_input_byte();
        if (byte < 0) {
            end_program();  // input exhausted: an ordinary end
            return {};
        }
        key = KeyText::character(static_cast<std::uint8_t>(byte));
    } else {
        key = keys_.pop();
    }
    host_.key_read(key);
    return key;
}

void Platform::wait_for_key() {
    if (ended_) return;
    learn_input_kind();
    if (redirected_ || replayed_ || keys_.has_key()) return;  // those reads wait inside read_key
    if (!host_.wait_for_key(keys_)) end_program();
}

void Platform::play_tone(int hz, float ticks) {
    if (ended_) return;
    host_.tone_requested(hz, ticks);
    const bool hz_ok = hz == 0 || (hz >= 37 && hz <= 32767);
    const bool ticks_ok = ticks >= 0.0f && ticks < 65535.5f;  // false for NaN too
    if (!hz_ok || !ticks_ok) {
        fault(illegal_function_call, "play_tone");
        return;
    }
    if (ticks == 0.0f) {
        stop_sound();
        return;
    }
    const std::int64_t periods = tone_periods(ticks);
    if (periods == 0) return;
    const Time now = host_.now();
    const Time release = tones_.release_time(now);
    if (host_.stop_before_tone() || (release > now && !host_.wait_until(release))) {
        end_program();
        return;
    }
    // Queue at the moment of release, not when a real clock woke us: late wake-ups leave no gap.
    host_.tone_queued(tones_.queue(release, hz, periods));
}

}  // namespace volley
