// The console's requests arrive on a thread of the system's: the handler only sets a flag and an
// event, and the loop, woken by the event, takes the request as its own.
#include <windows.h>

#include <atomic>

#include "stop_signal.h"
#include "system.h"

namespace volley {

namespace {

std::atomic<bool> pending{false};
HANDLE stop_event = nullptr;

void on_request(int event) {
    pending = true;
    SetEvent(stop_event);
    // After a close, a log-off or a shut-down the system ends the program once the handler
    // returns: it waits here instead, and the program's own end (its files whole) comes first.
    if (event != CTRL_C_EVENT + 1 && event != CTRL_BREAK_EVENT + 1) Sleep(10'000);
}

}  // namespace

StopSignal::~StopSignal() = default;  // the handler may still look at the event: it stays

void StopSignal::catch_signals() {
    if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_event) return;
    waitable_ = reinterpret_cast<std::intptr_t>(stop_event);
    os::catch_stop_requests(on_request);
}

bool StopSignal::take_signals() {
    if (!stop_event || !pending.exchange(false)) return false;
    ResetEvent(stop_event);
    request();
    return true;
}

}  // namespace volley
