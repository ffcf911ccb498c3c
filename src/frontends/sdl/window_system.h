// What the window asks of the operating system beyond SDL: the loop's one wait, its priority,
// where the settings live. One implementation for POSIX, one for Windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "stop_signal.h"

namespace volley {

// What ended one wait of the loop, beside its deadline.
struct Woken {
    bool events = false;  // the window system has something for SDL
    bool input = false;   // standard input has bytes, or its end
};

// Whether the window system's events wake a wait; if not, the loop must look for them often.
bool events_wake_waits(int events_fd);
// Without an event, the window's queue is still looked at this often (SDL's own events, such as
// a sound device lost, announce themselves on no descriptor).
inline constexpr auto events_every = std::chrono::milliseconds(20);
// A window system whose connection cannot be watched is looked at as often as a frame lasts.
inline constexpr auto events_every_unwatched = std::chrono::milliseconds(1);
// Sleeps until `deadline` (max(): no end; past: only a look), a stop (taken into `stop`), the
// window system's events (on `events_fd` where it has one) or, when `input`, standard input.
Woken wait_for_wake(StopSignal& stop, int events_fd, bool input,
                    std::chrono::steady_clock::time_point deadline);

// A scheduling priority above the desktop's for this thread, where that is allowed: a frame
// lasts a millisecond, and a busy machine may otherwise wake it several late.
void ask_for_loop_priority();
// The calling thread's id as the system names it.
std::int64_t current_thread_id();
// The loop's priority for another thread of the program (the sound device's), where a new
// thread does not inherit it; asked off the loop's thread, which never waits for the answer.
void lend_loop_priority(std::int64_t thread);

// The settings file's path on this system; empty when there is nowhere to keep it.
std::string settings_file_path();

// A console made for this program alone (started from a desktop, not a prompt) kept out of
// sight: the window is the program.
void hide_own_console();

}  // namespace volley
