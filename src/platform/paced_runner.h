// The one driver of the game on any clock: it runs every step whose moment has come and says when
// to call it again. Front ends keep only their own waiting (events, animation frames, calls).
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "frame_pacer.h"
#include "host.h"
#include "key_queue.h"
#include "platform.h"

namespace volley {

// The fault report's pause before it takes a key, in which keys pressed are thrown away: as long
// as the keyboard's typematic delay, so that a key already down when the fault came (or its
// first repeat) never answers the prompt unread.
inline constexpr Time report_pause = 500 * time_per_ms;

// When to call the runner again.
struct Wake {
    enum class Kind : std::uint8_t {
        frame,    // once the clock reaches `at`, the next rally frame's deadline
        time,     // once the clock reaches `at`
        key,      // once the keyboard holds a key
        input,    // once the front end's own input may have more
        any_key,  // the fault report's key: once the keyboard holds one, which the report takes
        ended,    // never: the program is over
    };
    Kind kind = Kind::ended;
    Time at = 0;
};

// The rules of when a wait of the game is over, apart from whatever steps it.
class Pacer {
  public:
    Pacer(Host& host, KeyQueue& keys) : host_(host), keys_(keys) {}

    // True when the wait the game is in is over at `now`; what the wait uses up (the report's
    // key) is taken. Asked early, it is false and changes nothing.
    bool due(Time now) {
        if (stopping_) return need_.kind != Need::Kind::ended;
        switch (need_.kind) {
            case Need::Kind::frame:
            case Need::Kind::time:
                return now >= due_;
            case Need::Kind::key:
                if (!keys_.has_key()) return false;
                frame_deadline_ = frame_deadline_after_wait(frame_deadline_, now);
                return true;
            case Need::Kind::input:
                return true;  // asked again: it may have more by now
            case Need::Kind::any_key:
                if (!pause_over_) {
                    if (now < due_) return false;
                    pause_over_ = true;
                    keys_.discard_all();
                }
                if (!keys_.has_key()) return false;
                keys_.pop();  // the line after the key is the platform's
                return true;
            case Need::Kind::ended:
                break;
        }
        return false;
    }

    // A step said the game now waits for `need`.
    void stepped(const Need& need) {
        need_ = need;
        switch (need.kind) {
            case Need::Kind::frame:
                frame_deadline_ = next_frame_deadline(host_.now(), frame_deadline_);
                due_ = frame_deadline_;
                break;
            case Need::Kind::time:
                due_ = need.until;
                // The game stood still till then: frames go on from there, not catch it up.
                if (due_ > host_.now())
                    frame_deadline_ = frame_deadline_after_wait(frame_deadline_, due_);
                break;
            case Need::Kind::any_key:
                due_ = host_.now() + report_pause;
                pause_over_ = false;
                break;
            case Need::Kind::key:
            case Need::Kind::input:
            case Need::Kind::ended:
                break;
        }
    }

    Wake wake() const {
        switch (need_.kind) {
            case Need::Kind::frame:
                return {Wake::Kind::frame, due_};
            case Need::Kind::time:
                return {Wake::Kind::time, due_};
            case Need::Kind::key:
                return {Wake::Kind::key, 0};
            case Need::Kind::input:
                return {Wake::Kind::input, 0};
            case Need::Kind::any_key:
                if (!pause_over_) return {Wake::Kind::time, due_};
                return {Wake::Kind::any_key, 0};
            case Need::Kind::ended:
                break;
        }
        return {Wake::Kind::ended, 0};
    }

    const Need& need() const { return need_; }
    // The player ends the program: from here every wait is over, and the game ends at its wait.
    void stop() { stopping_ = true; }

  private:
    Host& host_;
    KeyQueue& keys_;
    Need need_{Need::Kind::input, 0};  // the first step starts the game
    Time due_ = 0;
    Time frame_deadline_ = no_frame_deadline;  // the end of the last rally frame
    bool pause_over_ = false;
    bool stopping_ = false;
};

// `Runner` steps the game: GameRunner, or a stand-in in tests.
template <class Runner>
class PacedRunner {
  public:
    static constexpr unsigned unbounded = std::numeric_limits<unsigned>::max();

    PacedRunner(Runner& runner, Host& host, KeyQueue& keys) : runner_(runner), pacer_(host, keys) {}

    // Runs every step whose moment has come by `now`, at most `budget` of them; says when to call
    // again (a `time` wake at `now` when the budget ran out first). `before_step` is told the wait
    // that is over before each step. Called early, it does nothing and says the same.
    template <class BeforeStep>
    Wake run(Time now, unsigned budget, BeforeStep&& before_step) {
        for (unsigned n = 0; n < budget; ++n) {
            if (!pacer_.due(now)) return pacer_.wake();
            before_step(pacer_.need());
            pacer_.stepped(runner_.step());
            // The source had nothing: ask it again at the next call, not in a spin here.
            if (pacer_.need().kind == Need::Kind::input) return pacer_.wake();
        }
        return {Wake::Kind::time, now};
    }
    Wake run(Time now, unsigned budget = unbounded) {
        return run(now, budget, [](const Need&) {});
    }

    void stop() {
        runner_.stop();
        pacer_.stop();
    }
    Runner& runner() { return runner_; }

  private:
    Runner& runner_;
    Pacer pacer_;
};

// The virtual clock up to a moment: now is always the next wake, until the next wake lies past
// `until`. Runs until the game waits for what no clock brings (a key, input, the report's key),
// ends, or would next wake after `until`, and says which; the clock then stands at the last wake
// reached. `advance(t)` moves the host's clock on to `t` before the steps that are due then.
// `stopped()` is asked at every wake, and after every `budget` steps run without one: true ends
// the game there, as the window's close does.
template <class Runner, class Advance, class Stopped>
Wake run_on_virtual_clock_until(PacedRunner<Runner>& paced, Time now, Time until, Advance&& advance,
                                Stopped&& stopped,
                                unsigned budget = PacedRunner<Runner>::unbounded) {
    for (;;) {
        const Wake wake = paced.run(now, budget);
        if (wake.kind != Wake::Kind::frame && wake.kind != Wake::Kind::time) return wake;
        if (wake.at > until) return wake;
        if (wake.at > now) {
            advance(wake.at);
            now = wake.at;
        }
        if (stopped()) paced.stop();
    }
}

// The virtual clock with no moment to stop at: runs until the game waits for what no clock
// brings (a key, input, the report's key) or ends, and says which.
template <class Runner, class Advance, class Stopped>
Wake run_on_virtual_clock(PacedRunner<Runner>& paced, Time now, Advance&& advance,
                          Stopped&& stopped) {
    return run_on_virtual_clock_until(paced, now, std::numeric_limits<Time>::max(),
                                      std::forward<Advance>(advance),
                                      std::forward<Stopped>(stopped));
}

}  // namespace volley
