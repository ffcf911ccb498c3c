// The stepped game runs on the virtual clock of every headless run, so that it gives volley-sim's
// trace.
#include "stepped_game.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace volley::lib {

void StepHost::tone_queued(const Tone& tone) {
    owner_.extras().tones.push_back({static_cast<std::int32_t>(tone.hz), tone.start, tone.end()});
}

// As the WAV renders a stop: tones not yet begun never sound, the one sounding ends here.
void StepHost::sound_stopped(Time at) {
    GameExtras& x = owner_.extras();
    while (!x.tones.empty() && x.tones.back().start >= at) x.tones.pop_back();
    if (!x.tones.empty() && x.tones.back().end > at) x.tones.back().end = at;
    if (x.step_first_tone > x.tones.size()) x.step_first_tone = x.tones.size();
}

void StepHost::write_output(std::string_view text) {
    owner_.extras().report.append(text);
}

void StepWatcher::seeded(TimeOfDay time, Time at) {
    owner_.extras().record.begin(time, at);
}

// A record that a reader would refuse is never made: the game ends at its next read, as
// volley-sim's recording ends it.
void StepWatcher::key_read(const KeyText& key, Time at) {
    ++reads;
    owner_.step_read(at);
    if (owner_.extras().record.read(key, at)) platform_.end_input();
}

void StepWatcher::stopped(StopPoint where, std::uint64_t count) {
    owner_.extras().record.stopped(where, count);
}

SteppedGame::SteppedGame(TimeOfDay start, bool keep_record) {
    build(start, keep_record);
}

SteppedGame::~SteppedGame() {
    tear_down();
}

void SteppedGame::build(TimeOfDay start, bool keep_record) {
    extras_ = GameExtras{};
    if (!keep_record) extras_.record = SharedRecord::none();
    new (core_bytes_) GameCore(start, *this);
    built_ = true;
    run_to_read();
}

void SteppedGame::tear_down() {
    if (!built_) return;
    built_ = false;
    core().~GameCore();
}

void SteppedGame::run_to_read() {
    GameCore& c = core();
    // It stops where the caller's text is wanted, or at the end (no keyboard waits: every read
    // is the caller's).
    (void)run_on_virtual_clock(
        c.paced, c.host.clock, [&c](Time t) { c.host.clock = t; }, [] { return false; });
}

// Tones that ended by the read are past any stop; the speaker's queue is short, so few remain.
// Each read of a replay does the same, so that a replayed game keeps the tones its origin kept.
void SteppedGame::step_read(Time at) {
    std::vector<volley_tone>& tones = extras_.tones;
    const auto sounding =
        std::find_if(tones.begin(), tones.end(), [at](const volley_tone& t) { return t.end > at; });
    tones.erase(tones.begin(), sounding);
    extras_.step_first_tone = tones.size();
}

void SteppedGame::step(const KeyText& key, volley_step_result* result) {
    broken_ = true;  // until the step is done
    GameCore& c = core();
    c.keys.pending = key;
    c.keys.has_pending = true;
    c.watcher.step_frames = 0;
    c.watcher.has_outcome = false;
    extras_.step_first_tone = extras_.tones.size();
    run_to_read();
    const int status = exit_status();  // rethrows what the game's routines caught
    broken_ = false;
    if (!result) return;
    result->phase = phase();
    result->outcome = !c.watcher.has_outcome                        ? VOLLEY_OUTCOME_NONE
                      : c.watcher.outcome == BallOutcome::in_court  ? VOLLEY_OUTCOME_IN_COURT
                      : c.watcher.outcome == BallOutcome::out_right ? VOLLEY_OUTCOME_PLAYER_POINT
                                                                    : VOLLEY_OUTCOME_COMPUTER_POINT;
    result->frames = c.watcher.step_frames;
    result->tones = static_cast<std::uint32_t>(extras_.tones.size() - extras_.step_first_tone);
    result->ended = ended() ? 1 : 0;
    result->exit_status = status;
    result->time = c.host.clock;
}

volley_phase SteppedGame::phase() const {
    if (ended()) return VOLLEY_PHASE_ENDED;
    return static_cast<volley_phase>(core().watcher.phase);
}

std::string SteppedGame::why_no_snapshot() const {
    if (broken_) return "the game stopped at an earlier failure";
    if (core().game.frames.heap_frames() != 0)
        return "the game's waiting routines went past their stack";
    return {};
}

std::size_t Snapshot::own_bytes() const {
    return sizeof(Snapshot) + sizeof(GameCore) + extras.tones.capacity() * sizeof(volley_tone) +
           extras.record.open_bytes() + extras.report.capacity();
}

std::unique_ptr<Snapshot> SteppedGame::save() const {
    auto s = std::make_unique<Snapshot>();
    s->origin = this;
    s->core = std::make_unique<std::byte[]>(sizeof(GameCore));
    std::copy_n(core_bytes_, sizeof(GameCore), s->core.get());
    s->extras = extras_;
    return s;
}

void SteppedGame::restore(const Snapshot& s) {
    if (s.origin == this) {
        // Everything the core points at is inside it or this object, where it was when saved.
        GameExtras extras = s.extras;  // first: a failure here leaves the game as it was
        // Frames on the heap, or a failure held in a frame, are let go properly first.
        if (broken_ || core().game.frames.heap_frames() != 0) tear_down();
        std::copy_n(s.core.get(), sizeof(GameCore), core_bytes_);
        built_ = true;
        broken_ = false;
        extras_ = std::move(extras);
        return;
    }
    // Any other game's core points into that game: this one is played again from its record,
    // and keeps a record of its own as it was made to.
    Replay replay;
    std::string problem;
    if (!decode_replay(s.extras.record.bytes(), replay, problem))
        throw std::runtime_error("the snapshot's record cannot be read: " + problem);
    const bool keep_record = keeps_record();
    broken_ = true;  // until the replay is done
    tear_down();
    extras_ = GameExtras{};
    if (!keep_record) extras_.record = SharedRecord::none();
    new (core_bytes_) GameCore(replay.time, *this);
    built_ = true;
    ReplayCursor cursor(replay);
    core().keys.replay = &cursor;
    run_to_read();
    core().keys.replay = nullptr;
    core().keys.replay_left = 0;
    (void)exit_status();  // rethrows what the game's routines caught
    broken_ = false;
}

}  // namespace volley::lib
