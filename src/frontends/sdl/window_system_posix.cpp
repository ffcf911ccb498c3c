// The loop waits in one ppoll on the stop signals, the X connection and, for redirected keys,
// standard input, with the nearest deadline as its timeout: it sleeps, wakes at once for a key
// or a stop, and never spins.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "realtime_kit.h"
#include "settings.h"
#include "window_system.h"

namespace volley {

using Point = std::chrono::steady_clock::time_point;

bool events_wake_waits(int events_fd) {
    return events_fd >= 0;
}

Woken wait_for_wake(StopSignal& stop, int events_fd, bool input, Point deadline) {
    pollfd fds[3] = {{static_cast<int>(stop.waitable()), POLLIN, 0},
                     {events_fd, POLLIN, 0},
                     {input ? STDIN_FILENO : -1, POLLIN, 0}};
    const Point now = std::chrono::steady_clock::now();
    timespec timeout{};
    if (deadline > now) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    const int n = ppoll(fds, 3, deadline == Point::max() ? nullptr : &timeout, nullptr);
    if (n > 0 && fds[0].revents) stop.take_signals();
    return {n > 0 && fds[1].revents != 0, n > 0 && fds[2].revents != 0};
}

namespace {
// Whether the loop's priority came from RealtimeKit, which resets it in every thread started
// since (root's passes on to SDL's threads by itself).
std::atomic<bool>& lent_by_kit() {
    static std::atomic<bool> lent{false};
    return lent;
}
constexpr int lowest_real_time = 1;  // the lowest real-time priority: above every ordinary thread
}  // namespace

void ask_for_loop_priority() {
    sched_param param{};
    param.sched_priority = lowest_real_time;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    // An ordinary user's: lent by RealtimeKit, where the desktop runs it.
    std::string why;
    if (ask_realtime_kit(lowest_real_time, why)) {
        lent_by_kit() = true;
        return;
    }
    // Else a little nicer than the desktop's programs, and the player told once why frames may
    // come late.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) != 0) {
        std::string unused;
        (void)ask_realtime_kit_nice(-5, unused);
    }
    std::fprintf(stderr,
                 "volley: no real-time priority for the game (%s); on a busy machine its frames "
                 "may come late\n",
                 why.c_str());
}

std::int64_t current_thread_id() {
    return gettid();
}

void lend_loop_priority(std::int64_t thread) {
    if (!lent_by_kit()) return;
    // The answer takes a round trip on the bus: a frame of the loop must not wait for it.
    std::thread([thread] {
        std::string unused;
        (void)ask_realtime_kit_for(thread, lowest_real_time, unused);
    }).detach();
}

std::string settings_file_path() {
    return settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

void hide_own_console() {}  // a terminal is the player's

}  // namespace volley
