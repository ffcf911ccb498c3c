// The platform's rules: modes, the fault report, key texts, the speaker's limits and waits.
#include "platform.h"

#include <cmath>
#include <string>

namespace volley {

void Platform::seed_random_from_clock() {
    const Time now = host_.now();
    // A time of day brought by the source wins over the host's clock, and the observer is told
    // whichever one seeds the dice, so a recording holds the value really used.
    const std::optional<TimeOfDay> recorded = source_ ? source_->begin(now) : std::nullopt;
    const TimeOfDay t = recorded ? *recorded : host_.time_of_day();
    if (observer_) observer_->seeded(t, now);
    random_.seed(t);
}

void Platform::set_screen_mode(int mode) {
    if (ended_) return;
    if (mode != graphics_mode) {
        fault(illegal_function_call, "set_screen_mode");
        return;
    }
    // A replay of a run that had no picture has none either.
    const bool refused = source_ && source_->stops_at(StopPoint::display, 0);
    // A refusal by the source short-circuits the test, so the host is never asked to open a
    // picture. The observer hears of the stop before the fault writes its report.
    if (refused || !host_.open_graphics()) {
        if (observer_) observer_->stopped(StopPoint::display, 0);
        fault(illegal_function_call, "set_screen_mode");
        return;
    }
    screen_.clear();
}

void Platform::stop_sound() {
    tones_.stop();
    host_.sound_stopped(host_.now());
}

void Platform::finish(int status) {
    host_.restore_display();
    ended_ = true;
    exit_status_ = status;
}

void Platform::end_program() {
    if (ended_) return;
    stop_sound();
    finish(exit_ok);
}

void Platform::stopped_at(StopPoint where, std::uint64_t count) {
    if (observer_) observer_->stopped(where, count);
    end_program();
}

// Only the first fault counts, since ended_ turns later ones away. An overflow in fill_box writes
// "Overflow in", the host's program name and "at fill_box". Without an interactive console the run
// finishes here; with one, the display is restored only after the report's key, in wait_resumed.
void Platform::fault(std::string_view message, std::string_view place) {
    if (ended_) return;
    std::string line = "\n";
    line += message;
    line += " in ";
    line += host_.program_name();
    line += " at ";
    line += place;
    line += '\n';
    host_.write_output(line);
    stop_sound();
    if (!host_.console_interactive()) {
        finish(exit_fault);
        return;
    }
    host_.write_output("\nPress any key to return to system");
    // Every service is inert from here; the key is waited for once the game has unwound.
    ended_ = true;
    exit_status_ = exit_fault;
    report_waits_ = true;
}

Platform::Resumed Platform::finish_report() {
    if (!report_waits_) return {*this, true};
    return yield(Wait::report);
}

void Platform::got_key(const KeyText& key) {
    // Both counts restart at each text given, the empty one included, so the numbers passed to
    // stops_at and stopped are relative to the last read.
    tones_since_read_ = frames_since_read_ = 0;
    if (observer_) observer_->key_read(key, host_.now());
}

// Takes the reads that the inline read_key leaves over. A finished read puts its text in key_,
// where await_resume fetches it; an unfinished one has key_ filled by wait_resumed.
Platform::KeyRead Platform::read_key_slowly() {
    if (ended_) {
        key_ = {};
        return {*this, true};
    }
    if (observer_) observer_->key_wanted();
    // Comes before the keyboard and the source, so keys still queued are not read once input has
    // ended.
    if (input_ended_) {
        end_program();
        key_ = {};
        return {*this, true};
    }
    if (!source_) {
        key_ = keys_.pop();
        got_key(key_);
        return {*this, true};
    }
    supply_ = source_->next(host_.now());
    switch (supply_.kind) {
        case KeySupply::Kind::key:
            key_ = supply_.key;
            got_key(key_);
            return {*this, true};
        case KeySupply::Kind::ended:
            end_program();  // input exhausted: an ordinary end
            key_ = {};
            return {*this, true};
        case KeySupply::Kind::wait_until:
        case KeySupply::Kind::wait_for_input:
            break;
    }
    wait_ = Wait::read;
    return {*this, false};
}

// Relies on wait_over_other having stored the source's latest answer in supply_; an answer other
// than a key ends the program here.
KeyText Platform::read_resumed() {
    if (stop_requested_ || supply_.kind != KeySupply::Kind::key) {
        end_program();  // a stop, or the input's end: the program ends at this read
        return {};
    }
    got_key(supply_.key);
    return supply_.key;
}

Platform::Resumed Platform::wait_for_key() {
    if (ended_) return {*this, true};
    if (observer_) observer_->key_wanted();
    if (source_ || keys_.has_key()) return {*this, true};  // those reads wait inside read_key
    return yield(Wait::key);
}

Platform::Resumed Platform::play_tone(int hz, float ticks) {
    if (ended_) return {*this, true};
    // Counted before any check, so refused, zero-length and too short requests move the count that
    // stops_at is compared with.
    ++tones_since_read_;
    if (observer_) observer_->tone_requested(hz, ticks);
    const bool hz_ok = hz == 0 || (hz >= 37 && hz <= 32767);
    const bool ticks_ok = ticks >= 0.0f && ticks < 65535.5f;  // false for NaN too
    if (!hz_ok || !ticks_ok) {
        fault(illegal_function_call, "play_tone");
        return {*this, true};
    }
    if (ticks == 0.0f) {
        stop_sound();
        return {*this, true};
    }
    const std::int64_t periods = tone_periods(ticks);
    // Returns before the source is asked, so a stop is not taken at a request that comes to no
    // periods.
    if (periods == 0) return {*this, true};
    if (source_ && source_->stops_at(StopPoint::tone, tones_since_read_)) {
        stopped_at(StopPoint::tone, tones_since_read_);
        return {*this, true};
    }
    const Time now = host_.now();
    const Time release = tones_.release_time(now);
    if (release <= now) {
        host_.tone_queued(tones_.queue(now, hz, periods));
        return {*this, true};
    }
    // Kept for wait_resumed, which queues the tone. With now at 400 and release at 900, the game
    // yields until 900, and a resume at 905 still queues the tone at 900.
    tone_hz_ = hz;
    tone_periods_ = periods;
    return yield(Wait::tone, release);
}

Platform::Resumed Platform::end_frame_of_replay() {
    if (source_->stops_at(StopPoint::frame_end, frames_since_read_)) {
        stopped_at(StopPoint::frame_end, frames_since_read_);
        return {*this, true};
    }
    return yield(Wait::frame);
}

void Platform::wait_resumed() {
    const Wait wait = wait_;
    // Cleared before the game goes on, because resume() loops while wait_ is none: a stale value
    // would end that loop before a finished routine's caller had its turn.
    wait_ = Wait::none;
    switch (wait) {
        // end_wait settles an unstopped frame itself, so a frame gets here only after a stop
        // request.
        case Wait::frame:
            if (stop_requested_) stopped_at(StopPoint::frame_end, frames_since_read_);
            break;
        case Wait::tone:
            if (stop_requested_) {
                stopped_at(StopPoint::tone, tones_since_read_);
                break;
            }
            // Queued at the moment of release, not when a real clock woke us: late wake-ups
            // leave no gap.
            host_.tone_queued(tones_.queue(until_, tone_hz_, tone_periods_));
            break;
        case Wait::key:
            if (stop_requested_) end_program();
            break;
        case Wait::report:
            // Cleared so that a further finish_report completes at once.
            report_waits_ = false;
            host_.write_output("\n");
            host_.restore_display();
            break;
        case Wait::read:
            key_ = read_resumed();
            break;
        case Wait::none:
            break;
    }
}

Need Platform::need_other() const {
    switch (wait_) {
        case Wait::frame:
            return {Need::Kind::frame, 0};
        case Wait::tone:
            return {Need::Kind::time, until_};
        case Wait::key:
            return {Need::Kind::key, 0};
        case Wait::read:
            if (supply_.kind == KeySupply::Kind::wait_until)
                return {Need::Kind::time, supply_.until};
            return {Need::Kind::input, 0};
        case Wait::report:
            return {Need::Kind::any_key, 0};
        case Wait::none:
            break;
    }
    return {Need::Kind::ended, 0};
}

// More than a query for a read: the source's new answer replaces supply_. Once this returns true
// for a key, the game must be resumed before asking again, or the next answer overwrites that key.
bool Platform::wait_over_other() {
    if (stop_requested_ && wait_ != Wait::report) return true;
    switch (wait_) {
        case Wait::tone:
            return host_.now() >= until_;
        case Wait::key:
            return keys_.has_key();
        case Wait::read:
            // With `until` at 500, a call at 499 leaves the source alone and one at 500 asks it; a
            // source waiting for input is asked at every call.
            if (supply_.kind == KeySupply::Kind::wait_until && host_.now() < supply_.until)
                return false;
            supply_ = source_->next(host_.now());
            return supply_.kind == KeySupply::Kind::key || supply_.kind == KeySupply::Kind::ended;
        case Wait::frame:
        case Wait::report:
        case Wait::none:
            break;
    }
    return true;
}

}  // namespace volley
