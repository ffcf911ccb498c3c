// The loop waits in one MsgWaitForMultipleObjects on the stop event, standard input's event and
// a waitable timer, which wakes it also for any message to the window's thread. The timer is the
// high-resolution one where the system has it (a rally frame lasts a millisecond), else the
// ordinary one with the system's timer at its finest. Under Wine, whose waits end on its
// server's millisecond ticks, a short wait is a look at what is ready and then a sleep in the
// process itself (its NtDelayExecution sleeps to the microsecond, without the server).
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "quiet_alsa.h"
#include "stdin_thread.h"
#include "window_system.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace volley {

namespace {

using Point = std::chrono::steady_clock::time_point;

// One for the program's one loop, made at its first wait and kept to the end.
HANDLE make_timer() {
    if (HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS))
        return t;
    // The ordinary timer, with the system's clock at its finest: a millisecond.
    timeBeginPeriod(1);
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

HANDLE timer() {
    static HANDLE const t = make_timer();
    return t;
}

using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

// Wine's NtDelayExecution, or null on Windows (where it keeps the system timer's ticks).
DelayExecution wine_delay() {
    static const DelayExecution delay = []() -> DelayExecution {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return nullptr;
        // Through void(*)(), the one cast between function types that means "any".
        return reinterpret_cast<DelayExecution>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDelayExecution")));
    }();
    return delay;
}
// A wait this short sleeps in the process under Wine: a message that comes meanwhile waits at
// most this long, as a rally frame's own wake-up would make it.
constexpr auto sleep_in_process_within = std::chrono::milliseconds(2);

}  // namespace

bool events_wake_waits(int) {
    return true;  // the window's messages come to this thread's queue, which the wait watches
}

Woken wait_for_wake(StopSignal& stop, int, bool input, Point deadline) {
    HANDLE handles[3];
    DWORD count = 0;
    if (stop.waitable() != -1) handles[count++] = reinterpret_cast<HANDLE>(stop.waitable());
    HANDLE input_event = input ? static_cast<HANDLE>(stdin_thread::ready_event()) : nullptr;
    if (input_event) handles[count++] = input_event;
    DWORD timeout = INFINITE;
    const Point now = std::chrono::steady_clock::now();
    const bool in_process =
        deadline > now && deadline - now <= sleep_in_process_within && wine_delay();
    if (deadline <= now || in_process) {
        timeout = 0;
    } else if (deadline != Point::max()) {
        const auto ticks =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count() /
            100;  // the timer counts 100 ns
        LARGE_INTEGER due;
        due.QuadPart = -std::max<long long>(ticks, 1);  // negative: relative to now
        if (timer() && SetWaitableTimer(timer(), &due, 0, nullptr, nullptr, FALSE)) {
            handles[count++] = timer();
        } else {
            timeout = static_cast<DWORD>(std::min<long long>(ticks / 10'000 + 1, INFINITE - 1));
        }
    }
    const DWORD got =
        MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (in_process && got == WAIT_TIMEOUT) {
        LARGE_INTEGER interval;  // negative: relative, in 100 ns
        interval.QuadPart =
            -std::max<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                         .count() /
                                     100,
                                 1);
        wine_delay()(FALSE, &interval);
        return {};
    }
    // More than one may be ready and only the first is told: each is looked at.
    stop.take_signals();
    Woken woken;
    woken.events = got == WAIT_OBJECT_0 + count;
    woken.input = input_event && WaitForSingleObject(input_event, 0) == WAIT_OBJECT_0;
    return woken;
}

void ask_for_loop_priority() {
    // The highest an ordinary program's thread may have (SDL's sound thread has it too): above
    // the desktop's, without the real-time class that only an administrator may ask for.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

std::int64_t current_thread_id() {
    return GetCurrentThreadId();
}

void lend_loop_priority(std::int64_t) {}  // SDL's sound thread asks for its own, and gets it

std::string settings_file_path() {
    const char* appdata = std::getenv("APPDATA");
    // Only a full path: "C:\..." or a share's "\\server\...".
    if (!appdata ||
        !((appdata[0] && appdata[1] == ':') || (appdata[0] == '\\' && appdata[1] == '\\')))
        return {};
    return std::string(appdata) + "\\volley\\settings";
}

void hide_own_console() {
    // This process alone on its console: Windows made it for a program started from a desktop.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) ShowWindow(GetConsoleWindow(), SW_HIDE);
}

void silence_alsa_messages() {}  // no ALSA here

}  // namespace volley
