// A replay watched like a video: played on a clock that its front end drives, paused, and sought
// to any moment at once, exactly. No clock, window or sound of its own: the front end brings them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framebuffer.h"
#include "game.h"
#include "observer.h"
#include "replay_file.h"
#include "timebase.h"
#include "tone_timeline.h"

namespace volley {

// What the game asked of the speaker while it was played (never while it was sought), in the
// game's time: a tone queued, or silence from `at` on.
struct PlayedSound {
    bool cut = false;
    Tone tone{};  // unless cut
    Time at = 0;  // if cut
};

// How to use it, for a front end:
//
//   Replay replay;                        // checked by load_replay or decode_replay first
//   ReplayPlayer player(replay, trace);   // trace: any GameObserver, or nullptr
//   player.play_to(0);                    // the game's first steps
//   every picture:  player.play_to(player.position() + speed * real time gone by);
//                   hand player.sounds() to the speaker (at 1x), show player.screen()
//   paused:         call nothing; the position stands still
//   controls:       seek(t), frame_forward(), frame_back(); then show the screen again
//   player.ended(): the game is over at the position; exit_status() says how
//
// The position is the game's time (the timeline's units) on a virtual clock on which each text
// of the replay is held back to its recorded moment, so that the game plays at the pace at which
// it was played: a rally frame lasts 1 ms, a wait for a key as long as the player took. It
// starts at 0 and never passes the end.
//
// Seeking is exact: the game's state, screen and everything that decides what comes next are
// those reached by playing straight to that moment. The player keeps keyframes (the whole game
// as it stood) as it first passes each few seconds of play, lazily: a seek past the furthest
// point reached plays on to it, silently, making them on the way. They are at most
// `max_keyframes` of keyframe_size() bytes each; when a long replay would pass that, every other
// one is let go and they are made half as often.
//
// The trace observer is told every event of the game once, in order, however the player was
// sought: only the events past the furthest point the game had reached go to it. Not copyable
// or movable (the game's parts point into the player). Throws what the game's routines throw.
class ReplayPlayer {
  public:
    struct Limits {
        Time keyframe_every = 2 * time_per_second;  // of play, at first
        std::size_t max_keyframes = 128;
    };

    // `replay` outlives the player. It stands at 0 before the game's first step, which the first
    // call of the others runs (play_to(0) plays it with its sounds): nothing runs here, so that a
    // front end can first set stop_when.
    ReplayPlayer(const Replay& replay, GameObserver* trace, Limits limits);
    explicit ReplayPlayer(const Replay& replay, GameObserver* trace = nullptr)
        : ReplayPlayer(replay, trace, Limits{}) {}
    ~ReplayPlayer();
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    // Where the player stands: every step of the game due by then has run.
    Time position() const { return position_; }
    // The moment the game ends, once the game has been played or sought to it; before that, the
    // replay's last recorded moment (or the furthest moment reached, if later).
    Time length() const;
    bool length_known() const { return end_known_; }
    // The game is over at the position (which is then its end).
    bool ended() const;
    int exit_status() const;

    // Plays on to `t` (clamped to the end), telling the sounds and counting the rally frames on
    // the way; a `t` before the position is a seek.
    void play_to(Time t);
    // To `t`, clamped to 0 .. the end: from the keyframe at or before it (or from where the
    // player stands, when that is nearer), silently.
    void seek(Time t);
    // Silently to the close of the next rally frame (to the end when no frame comes).
    void frame_forward();
    // To the close of the rally frame before the position: the last one closed by it, or, when
    // the position is that close itself, the one before. Nowhere when there is none.
    void frame_back();

    // Asked at every wake of the game while it runs (at every text of the replay, at least): true
    // ends the game there, as the window's close does. For a front end that must answer a stop
    // in the middle of a long run (a replay of reads that never wait).
    void stop_when(std::function<bool()> stopped) { stopped_ = std::move(stopped); }
    // Ends the game where it stands, as the window's close does: the position is then its end.
    void stop();
    // The next moment at which the game has something to do, as the position stands; none (-1)
    // once it waits for nothing more.
    Time next_moment() const;

    // What the last play_to played: its sounds and its rally frames.
    const std::vector<PlayedSound>& sounds() const { return sounds_; }
    std::uint64_t frames_played() const { return frames_played_; }

    // The game at the position.
    const Framebuffer& screen() const;
    const GameState& state() const;
    Phase phase() const;
    std::uint64_t frames() const;  // rally frames closed by the position

    std::size_t keyframes() const { return keyframes_.size(); }
    Time keyframe_every() const { return keyframe_every_; }
    static std::size_t keyframe_size();  // bytes
    const Limits& limits() const { return limits_; }

  private:
    struct Block;
    friend struct PlayerParts;
    struct Keyframe {
        Time at = 0;
        std::unique_ptr<std::byte[]> bytes;
    };

    Block& block();
    const Block& block() const;
    // Runs the game up to `t` (the clock then at the last wake by `t`); keyframes on the way.
    void run_until(Time t, bool silent);
    void maybe_keyframe();
    void restore(const Keyframe& k);
    std::unique_ptr<std::byte[]> copy_of_block() const;

    // Told by the block's parts.
    void sound(const PlayedSound& s) {
        if (!silent_) sounds_.push_back(s);
    }
    // An event of the game: true the first time the game reaches it.
    bool first_time(std::uint64_t event) {
        if (event <= furthest_event_) return false;
        furthest_event_ = event;
        return true;
    }

    GameObserver* trace_;
    Limits limits_;
    std::unique_ptr<std::byte[]> block_bytes_;  // the game, in one place for its whole life
    bool built_;
    std::vector<Keyframe> keyframes_;
    Time keyframe_every_;
    Time estimate_;  // of the end, from the replay
    Time position_ = 0;
    Time furthest_ = 0;
    bool end_known_ = false;
    Time end_ = 0;
    std::uint64_t furthest_event_ = 0;
    bool silent_ = false;
    std::vector<PlayedSound> sounds_;
    std::uint64_t frames_played_ = 0;
    std::function<bool()> stopped_;
};

}  // namespace volley
