// One game stepped by a program, one read at a time: the game on a virtual clock, a key source
// that waits for the caller's next text, and what the caller reads back (counts, tones, record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "paced_runner.h"
#include "replay_file.h"
#include "shared_record.h"
#include "volley/volley.h"

namespace volley::lib {

class SteppedGame;

// The clock only the stepping moves; the speaker's tones go to the game's timeline.
class StepHost : public Host {
  public:
    StepHost(TimeOfDay start, SteppedGame& owner) : start_(start), owner_(owner) {}
    TimeOfDay time_of_day() override { return start_; }
    Time now() override { return clock; }
    bool open_graphics() override { return true; }
    void restore_display() override {}
    void tone_queued(const Tone& tone) override;
    void sound_stopped(Time at) override;
    void write_output(std::string_view text) override;
    std::string_view program_name() override { return "volley"; }
    bool console_interactive() override { return false; }

    Time clock = 0;  // moved by the stepping alone

  private:
    TimeOfDay start_;
    SteppedGame& owner_;
};

// The caller's text for the waiting read; until it comes, the read yields. While a game is
// rebuilt from a snapshot the texts come from its record first.
class StepKeys : public KeySource {
  public:
    KeySupply next(Time) override {
        if (replay_left == 0 && replay && replay->next(replay_run)) replay_left = replay_run.count;
        if (replay_left > 0) {
            --replay_left;
            return KeySupply::text(replay_run.key);
        }
        if (!has_pending) return KeySupply::input();
        has_pending = false;
        return KeySupply::text(pending);
    }

    KeyText pending{};
    bool has_pending = false;
    ReplayCursor* replay = nullptr;
    ReplayRun replay_run{};
    std::uint64_t replay_left = 0;
};

// Counts what a step tells, and records every read as volley-sim's recorder does (when the game
// keeps its record).
class StepWatcher : public GameObserver {
  public:
    StepWatcher(SteppedGame& owner, Platform& platform) : owner_(owner), platform_(platform) {}

    void phase_entered(Phase p) override { phase = p; }
    void frame_ended(const GameState&, BallOutcome o) override {
        ++frames;
        ++step_frames;
        outcome = o;
        has_outcome = true;
    }
    void seeded(TimeOfDay time, Time at) override;
    void key_read(const KeyText& key, Time at) override;
    void stopped(StopPoint where, std::uint64_t count) override;

    Phase phase = Phase::start;
    std::uint64_t frames = 0;
    std::uint64_t reads = 0;
    std::uint32_t step_frames = 0;
    BallOutcome outcome = BallOutcome::in_court;
    bool has_outcome = false;

  private:
    SteppedGame& owner_;
    Platform& platform_;
};

// Everything of a game that lives inside it: no member owns memory elsewhere, and every pointer
// points inside, so a copy of its bytes back into the same place is the same waiting game.
struct GameCore {
    GameCore(TimeOfDay start, SteppedGame& owner)
        : host(start, owner),
          watcher(owner, platform),
          platform(host),
          game(platform),
          runner(game),
          paced(runner, host, platform.keyboard()) {
        platform.take_keys_from(&keys);
        platform.observe(&watcher);
    }
    StepHost host;
    StepKeys keys;
    StepWatcher watcher;
    Platform platform;
    Game game;
    GameRunner runner;
    PacedRunner<GameRunner> paced;
};

// What a game owns beside its core, copied member by member: all of it bounded, but for the
// record, whose blocks a copy shares.
struct GameExtras {
    // The step's tones: those still sounding or queued at its read, then its own.
    std::vector<volley_tone> tones;
    std::size_t step_first_tone = 0;  // the first tone of the step running
    SharedRecord record;              // every read so far, as the replay file keeps them
    std::string report;               // what the game wrote as its fault report
};

// A snapshot: the core's bytes as they stood, and the extras.
struct Snapshot {
    const SteppedGame* origin = nullptr;
    std::unique_ptr<std::byte[]> core;
    GameExtras extras;
    // What it holds that no game or other snapshot shares.
    std::size_t own_bytes() const;
};

class SteppedGame {
  public:
    SteppedGame(TimeOfDay start, bool keep_record);
    ~SteppedGame();
    SteppedGame(const SteppedGame&) = delete;
    SteppedGame& operator=(const SteppedGame&) = delete;

    // Gives the text to the waiting read and runs to the next read or the end; `result` may be
    // null. Throws what the game's routines threw, and the game is broken then.
    void step(const KeyText& key, volley_step_result* result);

    bool ended() const { return core().runner.over(); }
    int exit_status() const { return ended() ? core().runner.exit_status() : 0; }
    volley_phase phase() const;
    Time time() const { return core().host.clock; }
    std::uint64_t frames() const { return core().watcher.frames; }
    std::uint64_t reads() const { return core().watcher.reads; }
    const GameState& state() const { return core().game.state; }
    const std::uint8_t* screen() const { return core().platform.screen().pixels().data(); }
    const std::vector<volley_tone>& tones() const { return extras_.tones; }
    bool keeps_record() const { return extras_.record.kept(); }
    // Only with the record kept.
    std::string replay_bytes() const { return extras_.record.bytes(); }

    // A failure inside the game (an exception out of a step or a replay) left it part way: it
    // cannot go on until a restore puts a whole game in its place.
    bool broken() const { return broken_; }

    // Empty when a snapshot can be taken, else why not.
    std::string why_no_snapshot() const;
    std::unique_ptr<Snapshot> save() const;
    // Into this game: its own snapshots, and any other game's that kept the record to replay.
    bool can_restore(const Snapshot& snapshot) const {
        return snapshot.origin == this || snapshot.extras.record.kept();
    }
    void restore(const Snapshot& snapshot);

    // For the core's parts.
    GameExtras& extras() { return extras_; }
    // The read that begins a step: the tones that can no longer change are let go.
    void step_read(Time at);
    Platform& platform() { return core().platform; }

  private:
    GameCore& core() { return *reinterpret_cast<GameCore*>(core_bytes_); }
    const GameCore& core() const { return *reinterpret_cast<const GameCore*>(core_bytes_); }
    void build(TimeOfDay start, bool keep_record);
    void tear_down();
    // Steps the runner until the game waits for the caller's text, or ends.
    void run_to_read();

    alignas(GameCore) std::byte core_bytes_[sizeof(GameCore)];
    bool built_ = false;
    bool broken_ = false;
    GameExtras extras_;
};

}  // namespace volley::lib
