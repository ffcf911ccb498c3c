// A Host for the unit tests: a virtual clock that only the test and the rig's driver move, and a
// record of every tone, stop, display change and output. The rig drives the game's waits as a
// front end would: frames, tones, keys and the report's key, each scripted by the test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game.h"
#include "platform.h"

namespace volley::test {

class FakeHost : public Host {
  public:
    // What the test sets up.
    TimeOfDay start_time{};
    bool graphics_available = true;
    bool interactive = false;
    // Added to the clock at every read, to stand for the game's own work between tone requests.
    Time clock_step_per_read = 0;
    // Off for long runs, so that the logs do not grow.
    bool keep_records = true;

    // What the test reads back.
    Time clock = 0;
    int open_graphics_calls = 0;
    int restore_calls = 0;
    std::vector<Tone> queued;
    std::int64_t queued_count = 0;
    std::vector<Time> stops;
    std::string output;
    std::vector<std::string> events;  // order of output, stops, key waits and display restores

    TimeOfDay time_of_day() override { return start_time; }
    Time now() override {
        const Time t = clock;
        clock += clock_step_per_read;
        return t;
    }
    bool open_graphics() override {
        ++open_graphics_calls;
        return graphics_available;
    }
    void restore_display() override {
        ++restore_calls;
        events.push_back("restore");
    }
    void tone_queued(const Tone& tone) override {
        ++queued_count;
        if (keep_records) queued.push_back(tone);
    }
    void sound_stopped(Time at) override {
        stops.push_back(at);
        events.push_back("stop");
    }
    void write_output(std::string_view text) override {
        output += text;
        events.push_back("output:" + std::string(text));
    }
    std::string_view program_name() override { return "volley-test"; }
    bool console_interactive() override { return interactive; }
};

// Redirected input as a front end gives it: scripted answers, one a read (or a read's retry);
// when the script is used up the input has ended.
class FakeInput : public KeySource {
  public:
    std::deque<KeySupply> script;
    std::vector<Time> asked_at;  // the clock at every question

    void bytes(std::initializer_list<int> list) {
        for (const int b : list) script.push_back(KeySupply::text(byte(b)));
    }
    static KeyText byte(int b) { return KeyText::character(static_cast<std::uint8_t>(b)); }

    KeySupply next(Time now) override {
        asked_at.push_back(now);
        if (script.empty()) return KeySupply::end();
        const KeySupply s = script.front();
        script.pop_front();
        return s;
    }
};

// Small coroutines that await one platform call, for tests of the platform alone.
inline Task<int> await_tone(Game& game, int hz, float ticks) {
    co_await game.platform.play_tone(hz, ticks);
    co_return 0;
}
inline Task<KeyText> await_read_key(Game& game) {
    co_return co_await game.platform.read_key();
}
inline Task<int> await_key_wait(Game& game) {
    co_await game.platform.wait_for_key();
    co_return 0;
}
inline Task<int> await_report(Game& game) {
    co_await game.platform.finish_report();
    co_return 0;
}
// A resumable routine driven as the rally drives its frame: from a coroutine that yields with
// each of its waits.
template <class T>
Task<T> resumable_task(Game& game, Resumable<T> (*routine)(Game&)) {
    Resumable<T> given;
    while (!(given = routine(game))) co_await RoutineWaits(game.platform);
    co_return *given;
}

// What the rig's observer saw.
struct Seen : GameObserver {
    bool keep_records = true;
    std::vector<std::pair<int, float>> requested;
    std::vector<std::pair<KeyText, Time>> reads;
    std::vector<std::pair<StopPoint, std::uint64_t>> stopped_at;
    int keys_wanted = 0;
    void tone_requested(int hz, float ticks) override {
        if (keep_records) requested.emplace_back(hz, ticks);
    }
    void key_read(const KeyText& k, Time at) override {
        if (keep_records) reads.emplace_back(k, at);
    }
    void key_wanted() override { ++keys_wanted; }
    void stopped(StopPoint where, std::uint64_t count) override {
        stopped_at.emplace_back(where, count);
    }
};

// A host, its platform and a game on them, wired together; the state starts all zero. Its
// driver plays a front end that does at once whatever a wait asks for.
struct Rig {
    FakeHost host;
    Platform platform{host};
    Game game{platform};
    GameState& s = game.state;
    FakeInput input;
    Seen seen;
    ObserverFan observers;

    // The driver's script.
    // Pushed into the platform's keyboard, one per wait, whenever the game waits for a key;
    // when none is left the player "closes" the program.
    std::deque<KeyText> keys_when_waiting;
    std::function<bool(KeyQueue&)> on_wait_for_key;  // replaces the deque when set
    std::function<void()> on_end_frame;
    std::function<void()> on_input_wait;  // when the input says it has nothing yet

    // What the driver saw.
    std::vector<Time> waited_until;
    int frames_ended = 0;
    int key_waits = 0;
    int input_waits = 0;
    int press_any_key_calls = 0;

    Rig() {
        observers.add(&seen);
        platform.observe(&observers);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Another observer beside the rig's own.
    void watch(GameObserver* o) { observers.add(o); }
    // Redirected input: these bytes, then its end.
    void redirect(std::initializer_list<int> bytes) {
        input.bytes(bytes);
        platform.take_keys_from(&input);
    }

    // Runs a routine to its end, doing what each of its waits asks for.
    template <class T>
    T run(Task<T> task) {
        int idle = 0;
        while (!task.done()) {
            if (!serve(platform.need())) break;
            if (platform.wait_over()) {
                idle = 0;
                platform.resume();
            } else if (++idle > 1000) {
                ADD_FAILURE() << "the game waits for something that never comes";
                platform.stop();
            }
        }
        return task.done() ? task.result() : T{};
    }
    template <class T>
    T run(Resumable<T> (*routine)(Game&)) {
        return run(resumable_task(game, routine));
    }

    // The platform's calls that may wait, run to their end.
    void play_tone(int hz, float ticks) { run(await_tone(game, hz, ticks)); }
    KeyText read_key() { return run(await_read_key(game)); }
    void wait_for_key() { run(await_key_wait(game)); }
    void finish_report() { run(await_report(game)); }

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

  private:
    bool serve(const Need& need) {
        switch (need.kind) {
            case Need::Kind::frame:
                ++frames_ended;
                host.clock += time_per_ms;
                if (on_end_frame) on_end_frame();
                return true;
            case Need::Kind::time:
                if (host.keep_records) waited_until.push_back(need.until);
                if (need.until > host.clock) host.clock = need.until;
                return true;
            case Need::Kind::key: {
                ++key_waits;
                bool pushed = false;
                if (on_wait_for_key) {
                    pushed = on_wait_for_key(platform.keyboard());
                } else if (!keys_when_waiting.empty()) {
                    pushed = platform.keyboard().push(keys_when_waiting.front());
                    keys_when_waiting.pop_front();
                }
                if (!pushed) platform.stop();
                return true;
            }
            case Need::Kind::input:
                ++input_waits;
                if (on_input_wait) on_input_wait();
                return true;
            case Need::Kind::any_key:
                ++press_any_key_calls;
                host.events.push_back("press_any_key");
                return true;
            case Need::Kind::ended:
                break;
        }
        ADD_FAILURE() << "the game is suspended but waits for nothing";
        return false;
    }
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
