// Waits are condition-variable waits on the monotonic clock, so they sleep, wake at once for
// a key or a stop, and never spin.
#include "sdl_host.h"

#include "frame_pacer.h"
#include "local_time.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace volley {

namespace {
// How often a game that does not sleep (overdue replayed reads, a flood of redirected bytes,
// frames that cannot keep up) looks whether it must give way, and how long the window may have
// waited for the picture before it is handed over.
constexpr auto give_way_every = std::chrono::microseconds(1000);
constexpr auto window_patience = std::chrono::microseconds(500);
constexpr auto rest = std::chrono::microseconds(50);
constexpr unsigned overdue_per_look = 16;

std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

long voluntary_switches() {
    rusage use{};
    return getrusage(RUSAGE_THREAD, &use) == 0 ? use.ru_nvcsw : -1;
}
}  // namespace

void SdlHost::begin_game() {
    sched_param param{};
    param.sched_priority = 1;  // the lowest real-time priority: above every ordinary thread
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5);  // else a little nicer
    }
    p_.picture.mutex.lock();
}

void SdlHost::wake() {
    std::lock_guard lock(wait_mutex_);
    woken_.notify_all();
}

void SdlHost::give_way_if_due() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_look_) return;
    next_look_ = now + give_way_every;
    if (!p_.picture.hand_over_if_waiting(steady_ns(now - window_patience))) {
        const long switches = voluntary_switches();
        if (switches != switches_) {
            switches_ = switches;  // it slept since the last look: nobody was kept from a core
            return;
        }
        // Not one sleep since the last look: at a real-time priority this thread would keep
        // every ordinary one off its core.
        with_picture_released([] {
            std::this_thread::sleep_for(rest);
            return true;
        });
    }
    switches_ = voluntary_switches();
}

void SdlHost::release_picture() {
    p_.picture.version.fetch_add(1);
    p_.picture.mutex.unlock();
}

TimeOfDay SdlHost::time_of_day() {
    return local_time_now();
}

bool SdlHost::sleep_until(Clock::Point deadline) {
    std::unique_lock lock(wait_mutex_);
    woken_.wait_until(lock, deadline, [&] { return p_.stop.requested(); });
    return !p_.stop.requested();
}

bool SdlHost::wait_until(Time t) {
    if (p_.stop.requested()) return false;
    if (p_.clock.now() >= t) {
        // A replay's overdue texts come here one after another, by the hundred million: a second
        // look at the clock for each nearly doubled their time.
        if (++overdue_ % overdue_per_look == 0) give_way_if_due();
        return !p_.stop.requested();
    }
    frame_deadline_ = frame_deadline_after_wait(frame_deadline_, t);
    return with_picture_released([&] { return sleep_until(p_.clock.point_of(t)); });
}

bool SdlHost::end_frame() {
    const std::int64_t frame = p_.picture.frames_done.fetch_add(1) + 1;
    const Time now = p_.clock.now();
    frame_deadline_ = next_frame_deadline(now, frame_deadline_);
    const bool go_on = with_picture_released([&] {
        const bool ok = sleep_until(p_.clock.point_of(frame_deadline_));
        if (p_.stats) p_.stats->frame_end(frame);
        return ok;
    });
    // A frame that slept gave the picture and the core away; frames late all the time never do.
    if (now >= frame_deadline_) give_way_if_due();
    return go_on;
}

bool SdlHost::open_graphics() {
    return with_picture_released([&] { return p_.front.open_window(); });
}

void SdlHost::restore_display() {
    with_picture_released([&] {
        p_.front.close_window();
        return true;
    });
}

int SdlHost::next_input_byte() {
    // A stop ends the input even while bytes keep coming: as a stop while it waits does.
    if (p_.stop.requested()) return -1;
    if (!input_.buffered()) return with_picture_released([&] { return input_.next(); });
    give_way_if_due();
    return p_.stop.requested() ? -1 : input_.next();
}

bool SdlHost::wait_for_key(const KeyQueue& keys) {
    p_.tones.set_waiting(true);
    const bool go_on = with_picture_released([&] {
        std::unique_lock lock(wait_mutex_);
        woken_.wait(lock, [&] { return keys.has_key() || p_.stop.requested(); });
        return !p_.stop.requested();
    });
    p_.tones.set_waiting(false);
    frame_deadline_ = frame_deadline_after_wait(frame_deadline_, p_.clock.now());
    return go_on;
}

void SdlHost::press_any_key() {
    with_picture_released([&] {
        press_any_key_on_terminal(p_.stop.fd());
        return true;
    });
}

}  // namespace volley
