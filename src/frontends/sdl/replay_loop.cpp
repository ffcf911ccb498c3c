// Between pictures the loop sleeps in the one wait of window_system.h: to the next refresh while
// playing (and at 1x to the game's next moment, so that its tones are queued on time), on events
// alone while paused.
#include "replay_loop.h"

#include <algorithm>
#include <limits>

#include "platform.h"
#include "trace.h"
#include "window_system.h"

namespace volley {

namespace {
using std::chrono::steady_clock;
// A run that never waits (a replay of overdue reads) looks around this often.
constexpr auto look_every = std::chrono::milliseconds(1);
constexpr auto rest = std::chrono::microseconds(50);
}  // namespace

int ReplayLoop::run() {
    if (!p_.window.open()) return exit_fault;  // the game's own answer to no picture
    last_look_ = last_events_ = steady_clock::now();
    p_.player.stop_when([this] { return interrupted(); });
    playing_ = !p_.paused;
    p_.player.play_to(0);  // the game's first steps
    anchor();
    hand_sounds();
    if (!playing_) tell("paused " + position_text(p_.player.position()));
    for (;;) {
        if (p_.stop.requested()) {
            keep_state();  // as it stood, not as the stop leaves it
            p_.player.stop();
            break;
        }
        if (playing_) {
            const Time target =
                anchor_position_ + played_in(p_.clock.now() - anchor_clock_, speed_);
            p_.player.play_to(std::max(target, p_.player.position()));
            hand_sounds();
            p_.window.screen_may_change();
            // Played to its end, the replay is over, as a replay always was.
            if (p_.player.ended()) {
                keep_state();
                break;
            }
        }
        for (const PlayerControl c : p_.window.take_controls()) control(c);
        if (p_.stop.requested()) continue;
        wait();
    }
    p_.window.present_if_due(p_.player.screen(), static_cast<std::int64_t>(p_.player.frames()));
    return p_.player.exit_status();
}

void ReplayLoop::anchor() {
    anchor_position_ = p_.player.position();
    anchor_clock_ = p_.clock.now();
    // Sound only at 1x while playing; the device closes once the last tone is over.
    const bool sounding = playing_ && speed_ == 0;
    if (!sounding) p_.tones.cut(p_.clock.now());
    p_.tones.set_waiting(!sounding);
}

void ReplayLoop::hand_sounds() {
    const std::uint64_t frames = p_.player.frames();
    if (p_.log && frames != frames_logged_) p_.log->frame_end(static_cast<std::int64_t>(frames));
    frames_logged_ = frames;
    if (!playing_ || speed_ != 0) return;
    const Time offset = anchor_position_ - anchor_clock_;  // the game's time less the clock's
    for (const PlayedSound& s : p_.player.sounds()) {
        if (s.cut) {
            p_.tones.cut(s.at - offset);
            continue;
        }
        Tone t = s.tone;
        t.start -= offset;
        if (p_.log) p_.log->tone(t.start);
        p_.tones.add(t);
    }
}

void ReplayLoop::control(PlayerControl c) {
    ReplayPlayer& player = p_.player;
    std::string what;
    switch (c) {
        case PlayerControl::pause:
            // At the end, play starts again from the start (played to its end, the window closes).
            if (!playing_ && player.ended()) player.seek(0);
            playing_ = !playing_;
            what = playing_ ? "playing" : "paused";
            break;
        case PlayerControl::back:
            player.seek(player.position() - player_jump);
            break;
        case PlayerControl::forward:
            player.seek(player.position() + player_jump);
            break;
        case PlayerControl::frame_back:
            playing_ = false;
            player.frame_back();
            what = "frame";
            break;
        case PlayerControl::frame_forward:
            playing_ = false;
            player.frame_forward();
            what = "frame";
            break;
        case PlayerControl::slower:
        case PlayerControl::faster:
            speed_ = std::clamp(speed_ + (c == PlayerControl::faster ? 1 : -1), slowest_speed,
                                fastest_speed);
            anchor();
            tell(speed_name(speed_));
            if (p_.log) p_.log->note("speed", speed_);
            return;
        case PlayerControl::start:
            player.seek(0);
            break;
        case PlayerControl::end:
            player.seek(std::numeric_limits<Time>::max());  // the end, wherever it turns out
            playing_ = false;
            break;
        case PlayerControl::none:
            return;
    }
    anchor();
    p_.window.screen_may_change();
    tell((what.empty() ? (playing_ ? "" : "paused ") : what + " ") +
         position_text(player.position()));
    if (p_.log) p_.log->note("position", player.position());
}

void ReplayLoop::keep_state() const {
    if (p_.state_at_end)
        *p_.state_at_end = state_json(p_.player.phase(), p_.player.frames(), p_.player.state());
}

void ReplayLoop::tell(const std::string& what) {
    p_.window.notify(what);
}

bool ReplayLoop::interrupted() {
    if (++asked_ < 256) return p_.stop.requested();
    asked_ = 0;
    const Point now = steady_clock::now();
    if (now - last_look_ < look_every) return p_.stop.requested();
    last_look_ = now;
    // A run this long gives the window its events (Escape, a close) and its picture.
    p_.window.screen_may_change();
    p_.window.present_if_due(p_.player.screen(), static_cast<std::int64_t>(p_.player.frames()));
    p_.window.handle_events();
    // A short sleep, which also takes a stop signal that came: at a real-time priority this
    // thread would keep every ordinary one off its core.
    (void)wait_for_wake(p_.stop, -1, false, now + rest);
    return p_.stop.requested();
}

void ReplayLoop::wait() {
    p_.window.present_if_due(p_.player.screen(), static_cast<std::int64_t>(p_.player.frames()));
    const Point now = steady_clock::now();
    Point deadline = p_.window.picture_due();
    if (playing_ && speed_ == 0) {
        const Time next = p_.player.next_moment();
        if (next >= 0)
            deadline =
                std::min(deadline, p_.clock.point_of(next - anchor_position_ + anchor_clock_));
    }
    const Time sound_at = p_.tones.control(p_.clock.now());
    if (sound_at != TonePlayer::never) deadline = std::min(deadline, p_.clock.point_of(sound_at));
    const int x_fd = p_.window.event_fd();
    const auto every = events_wake_waits(x_fd) ? events_every : events_every_unwatched;
    // Paused, the loop sleeps until an event: the window system's wake it.
    if (playing_ || every == events_every_unwatched)
        deadline = std::min(deadline, last_events_ + every);
    const bool queued = p_.window.events_queued();
    const Woken woken = wait_for_wake(p_.stop, x_fd, false, queued ? now : deadline);
    const Point woke = steady_clock::now();
    if (queued || woken.events || woke >= last_events_ + every) {
        last_events_ = woke;
        p_.window.handle_events();
    }
}

}  // namespace volley
