// A Host for the unit tests: a virtual clock that only the test and the game's waits move,
// scripted keys and input bytes, and a record of every tone, stop, display change and output.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game.h"
#include "platform.h"

namespace volley::test {

class FakeHost : public Host {
  public:
    // What the test sets up.
    TimeOfDay start_time{};
    bool graphics_available = true;
    bool redirected = false;
    std::deque<int> input_bytes;  // redirected input; exhausted when empty
    bool interactive = false;
    // Pushed into the platform's keyboard, one per wait, whenever the game blocks for a key;
    // when none is left the player "closes" the program.
    std::deque<KeyText> keys_when_waiting;
    std::function<bool(KeyQueue&)> on_wait_for_key;  // replaces the deque when set
    std::function<void()> on_end_frame;
    // Added to the clock at every read, to stand for the game's own work between tone requests.
    Time clock_step_per_read = 0;
    // Off for long runs, so that the logs do not grow.
    bool keep_records = true;
    Platform* platform = nullptr;

    // What the test reads back.
    Time clock = 0;
    std::vector<Time> waited_until;
    int frames_ended = 0;
    int open_graphics_calls = 0;
    int restore_calls = 0;
    std::vector<std::pair<int, float>> requested;
    std::vector<Tone> queued;
    std::int64_t queued_count = 0;
    std::vector<Time> stops;
    std::string output;
    int press_any_key_calls = 0;
    std::vector<std::string> events;  // order of output, stops, key waits and display restores

    TimeOfDay time_of_day() override { return start_time; }
    Time now() override {
        const Time t = clock;
        clock += clock_step_per_read;
        return t;
    }
    bool wait_until(Time t) override {
        if (keep_records) waited_until.push_back(t);
        if (t > clock) clock = t;
        return true;
    }
    bool end_frame() override {
        ++frames_ended;
        clock += time_per_ms;
        if (on_end_frame) on_end_frame();
        return true;
    }
    bool open_graphics() override {
        ++open_graphics_calls;
        return graphics_available;
    }
    void restore_display() override {
        ++restore_calls;
        events.push_back("restore");
    }
    bool input_redirected() override { return redirected; }
    int next_input_byte() override {
        if (input_bytes.empty()) return -1;
        const int b = input_bytes.front();
        input_bytes.pop_front();
        return b;
    }
    bool wait_for_key(const KeyQueue&) override {
        if (!platform) return false;
        if (on_wait_for_key) return on_wait_for_key(platform->keyboard());
        if (keys_when_waiting.empty()) return false;
        platform->keyboard().push(keys_when_waiting.front());
        keys_when_waiting.pop_front();
        return true;
    }
    void tone_queued(const Tone& tone) override {
        ++queued_count;
        if (keep_records) queued.push_back(tone);
    }
    void sound_stopped(Time at) override {
        stops.push_back(at);
        events.push_back("stop");
    }
    void tone_requested(int hz, float ticks) override {
        if (keep_records) requested.emplace_back(hz, ticks);
    }
    void write_output(std::string_view text) override {
        output += text;
        events.push_back("output:" + std::string(text));
    }
    std::string_view program_name() override { return "volley-test"; }
    bool console_interactive() override { return interactive; }
    void press_any_key() override {
        ++press_any_key_calls;
        events.push_back("press_any_key");
    }
};

// A host, its platform and a game on them, wired together; the state starts all zero.
struct Rig {
    FakeHost host;
    Platform platform{host};
    Game game{platform};
    GameState& s = game.state;
    Rig() { host.platform = &platform; }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The state that start_game leaves, without going through it.
    void start_values() {
        s.player_x = 17;
        s.player_y = 160;
        s.ball_x = 25;
        s.ball_y = 160;
        s.ball_dir_x = 1;
        s.computer_x = 625;
        s.computer_y = 160;
    }
    int pixel(int x, int y) const { return platform.screen().pixel(x, y); }
};

inline KeyText key(char c) {
    return KeyText::character(static_cast<std::uint8_t>(c));
}
inline constexpr KeyText escape_key = KeyText::character(27);
inline constexpr KeyText code31_key = KeyText::character(31);
inline constexpr KeyText up_arrow = KeyText::extended(72);
inline constexpr KeyText f1_key = KeyText::extended(59);

// True when every pixel of the rectangle (both corners included) has the colour.
inline bool area_is(const Framebuffer& fb, int x1, int y1, int x2, int y2, int colour) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (fb.pixel(x, y) != colour) return false;
    return true;
}

inline int count_colour(const Framebuffer& fb, int colour) {
    int n = 0;
    for (const std::uint8_t p : fb.pixels()) n += p == colour;
    return n;
}

// The smallest rectangle holding every pixel of the colour; empty (x1 > x2) when there is none.
struct Extent {
    int x1 = screen_width, y1 = screen_height, x2 = -1, y2 = -1;
    bool empty() const { return x1 > x2; }
    friend bool operator==(const Extent&, const Extent&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Extent& e) {
        if (e.empty()) return os << "(nothing)";
        return os << "(" << e.x1 << "," << e.y1 << ")-(" << e.x2 << "," << e.y2 << ")";
    }
};
inline Extent extent_of(const Framebuffer& fb, int colour) {
    Extent e;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (fb.pixel(x, y) == colour) {
                if (x < e.x1) e.x1 = x;
                if (x > e.x2) e.x2 = x;
                if (y < e.y1) e.y1 = y;
                if (y > e.y2) e.y2 = y;
            }
    return e;
}

}  // namespace volley::test
