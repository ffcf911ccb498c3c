// Each wait is one of the system's (window_system.h) with the nearest deadline: it sleeps, wakes
// at once for a key or a stop, and never spins.
#include "window_loop.h"

#include <algorithm>

#include "console.h"
#include "window_system.h"

namespace volley {

namespace {
using std::chrono::steady_clock;
// A connected gamepad is looked at as often as a rally frame comes (a little less than its
// millisecond, so that a frame's wake-up always finds it due), and less often in other waits,
// where each look would be a wake-up of its own.
constexpr auto pads_every_frame = std::chrono::microseconds(900);
constexpr auto pads_every_wait = std::chrono::milliseconds(4);
// A game that does not wait (overdue replayed reads, a flood of redirected bytes, frames that
// cannot keep up) looks at the clock after this many steps, and gives way after this long.
constexpr unsigned look_every = 256;
constexpr auto give_way_after = std::chrono::microseconds(1000);
constexpr auto rest = std::chrono::microseconds(50);
// How long the rest of the fault report's key's bytes may take.
constexpr auto rest_of_key = std::chrono::milliseconds(100);
constexpr auto next_byte_within = std::chrono::milliseconds(20);
}  // namespace

int WindowLoop::run(GameRunner& runner) {
    PacedRunner<GameRunner> paced(runner, p_.host, p_.platform.keyboard());
    last_wait_ = last_events_ = steady_clock::now();
    // Each rally frame whose deadline has come is one more done, logged as its wait ends.
    const auto before_step = [this](const Need& over) {
        if (over.kind != Need::Kind::frame) return;
        ++frames_done_;
        if (p_.log) p_.log->frame_end(frames_done_);
    };
    for (;;) {
        // The game ends at its wait, as at a close of the window.
        if (p_.stop.requested()) paced.stop();
        const Wake wake = paced.run(p_.clock.now(), look_every, before_step);
        p_.window.screen_may_change();
        in_frame_ = wake.kind == Wake::Kind::frame;
        switch (wake.kind) {
            case Wake::Kind::frame:
            case Wake::Kind::time:
                if (p_.clock.now() < wake.at) {
                    wait_until(p_.clock.point_of(wake.at));
                } else {
                    went_on();
                }
                break;
            case Wake::Kind::key:
                p_.tones.set_waiting(true);
                while (!p_.stop.requested() && !p_.platform.keyboard().has_key())
                    wait_once(Point::max(), false);
                // The sound device opens again before the game goes on, not in its first frames.
                p_.tones.set_waiting(false);
                p_.tones.control(p_.clock.now());
                break;
            case Wake::Kind::input:
                if (p_.stdin_keys && p_.stdin_keys->buffered()) {
                    went_on();  // the source yielded only to let the loop look around
                } else {
                    wait_for_input(Point::max());
                }
                break;
            case Wake::Kind::any_key:
                take_report_key();
                break;
            case Wake::Kind::ended:
                return runner.exit_status();
        }
    }
}

bool WindowLoop::wait_once(Point until, bool input) {
    // Between steps: the picture if one is due, and the sound device as the game now wants it.
    p_.window.present_if_due(p_.platform.screen(), frames_done_);
    const Time sound_at = p_.tones.control(p_.clock.now());
    Point deadline = std::min(until, p_.window.picture_due());
    if (sound_at != TonePlayer::never) deadline = std::min(deadline, p_.clock.point_of(sound_at));
    const int x_fd = p_.window.event_fd();
    const auto every = events_wake_waits(x_fd) ? events_every : events_every_unwatched;
    if (p_.window.is_open()) deadline = std::min(deadline, last_events_ + every);
    const bool pads = p_.window.pads_connected();
    const auto pads_every = in_frame_ ? pads_every_frame : pads_every_wait;
    if (pads) deadline = std::min(deadline, last_pads_ + pads_every);

    const bool queued = p_.window.events_queued();
    const Woken woken =
        wait_for_wake(p_.stop, x_fd, input, queued ? steady_clock::now() : deadline);
    const Point woke = steady_clock::now();
    last_wait_ = woke;
    if (queued || woken.events || woke >= last_events_ + every) {
        last_events_ = woke;
        p_.window.handle_events();
    }
    if ((pads || p_.window.pads_connected()) && woke >= last_pads_ + pads_every) {
        last_pads_ = woke;
        p_.window.look_at_pads();
    }
    return woken.input;
}

void WindowLoop::wait_until(Point until) {
    while (!p_.stop.requested() && steady_clock::now() < until) wait_once(until, false);
}

bool WindowLoop::wait_for_input(Point until) {
    while (!p_.stop.requested() && steady_clock::now() < until)
        if (wait_once(until, true)) return true;
    return false;
}

void WindowLoop::went_on() {
    if (++unwaited_ < look_every) return;
    unwaited_ = 0;
    const Point now = steady_clock::now();
    if (now - last_wait_ < give_way_after) return;
    // A millisecond without a wait: the window's events, its picture and the signals get their
    // turn, and a short sleep, since at a real-time priority this thread would keep every
    // ordinary one off its core.
    wait_once(now + rest, false);
}

void WindowLoop::take_report_key() {
    // A hang-up, the end of input, a failed read or a stop ends the wait as a key does.
    if (!p_.stop.requested()) {
        const RawTerminal raw;  // what was typed before the prompt is discarded
        if (wait_for_input(Point::max()) && take_console_bytes()) {
            // A key that sends several bytes (an arrow) is one key: take the rest of it too, but
            // not a flood of bytes that never stops.
            const Point until = steady_clock::now() + rest_of_key;
            while (steady_clock::now() < until &&
                   wait_for_input(std::min(until, steady_clock::now() + next_byte_within)) &&
                   take_console_bytes()) {
            }
        }
    }
    p_.platform.keyboard().push(KeyText::character('\r'));  // the report takes it
}

}  // namespace volley
