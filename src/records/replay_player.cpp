// The game lives in one block that nothing outside points into and that points outside only at
// what never moves (the replay, the player): its bytes copied back in place are the game as it
// stood, as libvolley's snapshots are.
#include "replay_player.h"

#include <algorithm>
#include <new>

#include "paced_runner.h"
#include "replay_keys.h"

namespace volley {

// The virtual clock, moved by the player alone; the speaker's requests go to the player.
class PlayerHost : public Host {
  public:
    PlayerHost(TimeOfDay start, ReplayPlayer& owner) : start_(start), owner_(owner) {}
    TimeOfDay time_of_day() override { return start_; }
    Time now() override { return clock; }
    bool open_graphics() override { return true; }
    void restore_display() override {}
    void tone_queued(const Tone& tone) override;
    void sound_stopped(Time at) override;
    void write_output(std::string_view) override {}  // the fault report shows on the screen
    std::string_view program_name() override { return "volley"; }
    bool console_interactive() override { return false; }

    Time clock = 0;

  private:
    TimeOfDay start_;
    ReplayPlayer& owner_;
};

// Counts the game's events, so that the trace is told each once however often it is played, and
// the moments of the last two rally frames' closes, for a step back.
class PlayerWatch : public GameObserver {
  public:
    PlayerWatch(ReplayPlayer& owner, const Time& clock) : owner_(owner), clock_(clock) {}

    void phase_entered(Phase p) override {
        phase = p;
        if (first()) trace()->phase_entered(p);
    }
    void frame_ended(const GameState& s, BallOutcome o) override {
        ++frames;
        before_last_frame_at = last_frame_at;
        last_frame_at = clock_;
        if (first()) trace()->frame_ended(s, o);
    }
    void seeded(TimeOfDay t, Time at) override {
        if (first()) trace()->seeded(t, at);
    }
    void key_wanted() override {
        if (first()) trace()->key_wanted();
    }
    void key_read(const KeyText& k, Time at) override {
        if (first()) trace()->key_read(k, at);
    }
    void tone_requested(int hz, float ticks) override {
        if (first()) trace()->tone_requested(hz, ticks);
    }
    void stopped(StopPoint where, std::uint64_t count) override {
        if (first()) trace()->stopped(where, count);
    }

    Phase phase = Phase::start;
    std::uint64_t frames = 0;
    Time last_frame_at = -1;  // -1: none yet
    Time before_last_frame_at = -1;

  private:
    bool first();
    GameObserver* trace();

    ReplayPlayer& owner_;
    const Time& clock_;
    std::uint64_t events_ = 0;
};

struct PlayerParts {
    static bool first(ReplayPlayer& p, std::uint64_t event) {
        return p.first_time(event) && p.trace_;
    }
    static GameObserver* trace(const ReplayPlayer& p) { return p.trace_; }
    static void sound(ReplayPlayer& p, const PlayedSound& s) { p.sound(s); }
};

bool PlayerWatch::first() {
    return PlayerParts::first(owner_, ++events_);
}
GameObserver* PlayerWatch::trace() {
    return PlayerParts::trace(owner_);
}

void PlayerHost::tone_queued(const Tone& tone) {
    PlayerParts::sound(owner_, {false, tone, 0});
}
void PlayerHost::sound_stopped(Time at) {
    PlayerParts::sound(owner_, {true, {}, at});
}

// The whole waiting game: the replay's cursor is in here (its keys), so that a keyframe goes on
// with the very next text.
struct ReplayPlayer::Block {
    Block(const Replay& replay, ReplayPlayer& owner)
        : host(replay.time, owner),
          keys(replay, true),
          watch(owner, host.clock),
          platform(host),
          game(platform),
          runner(game),
          paced(runner, host, platform.keyboard()) {
        platform.take_keys_from(&keys);
        platform.observe(&watch);
    }
    PlayerHost host;
    ReplayKeys keys;
    PlayerWatch watch;
    Platform platform;
    Game game;
    GameRunner runner;
    PacedRunner<GameRunner> paced;
    Wake wake{Wake::Kind::time, 0};  // the next, as the last run said
};

namespace {
// The replay's last recorded moment, as its keys will hold it back to.
Time last_moment(const Replay& replay) {
    ReplayCursor cursor(replay);
    ReplayRun run, last;
    while (cursor.next(run)) last = run;
    return us_to_time(last.last_us);
}
}  // namespace

ReplayPlayer::ReplayPlayer(const Replay& replay, GameObserver* trace, Limits limits)
    : trace_(trace),
      limits_(limits),
      block_bytes_(new std::byte[sizeof(Block)]),
      built_(true),  // just below: a constructor that throws runs no destructor
      keyframe_every_(std::max<Time>(limits.keyframe_every, time_per_ms)),
      estimate_(last_moment(replay)) {
    static_assert(alignof(Block) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the block's bytes come from new[]");
    limits_.max_keyframes = std::max<std::size_t>(limits_.max_keyframes, 2);
    new (block_bytes_.get()) Block(replay, *this);
    keyframes_.push_back({0, copy_of_block()});
}

ReplayPlayer::~ReplayPlayer() {
    if (built_) block().~Block();
}

ReplayPlayer::Block& ReplayPlayer::block() {
    return *std::launder(reinterpret_cast<Block*>(block_bytes_.get()));
}
const ReplayPlayer::Block& ReplayPlayer::block() const {
    return *std::launder(reinterpret_cast<const Block*>(block_bytes_.get()));
}

std::unique_ptr<std::byte[]> ReplayPlayer::copy_of_block() const {
    auto bytes = std::make_unique<std::byte[]>(sizeof(Block));
    std::copy_n(block_bytes_.get(), sizeof(Block), bytes.get());
    return bytes;
}

std::size_t ReplayPlayer::keyframe_size() {
    return sizeof(Block);
}

Time ReplayPlayer::length() const {
    return end_known_ ? end_ : std::max(estimate_, furthest_);
}

bool ReplayPlayer::ended() const {
    return block().runner.over();
}

int ReplayPlayer::exit_status() const {
    return ended() ? block().runner.exit_status() : 0;
}

const Framebuffer& ReplayPlayer::screen() const {
    return const_cast<ReplayPlayer*>(this)->block().platform.screen();
}
const GameState& ReplayPlayer::state() const {
    return block().game.state;
}
Phase ReplayPlayer::phase() const {
    return ended() ? Phase::ended : block().watch.phase;
}
std::uint64_t ReplayPlayer::frames() const {
    return block().watch.frames;
}

// A keyframe each keyframe_every of play past the last one; taken only while the game's waiting
// routines all sit in the block (a frame that went to the heap would not be copied).
void ReplayPlayer::maybe_keyframe() {
    Block& b = block();
    const Time at = b.host.clock;
    if (at < keyframes_.back().at + keyframe_every_) return;
    if (b.game.frames.heap_frames() != 0) return;
    keyframes_.push_back({at, copy_of_block()});
    if (keyframes_.size() <= limits_.max_keyframes) return;
    // Thinned: every other one kept (the first, at 0, among them), made half as often from now.
    std::size_t kept = 1;
    for (std::size_t i = 2; i < keyframes_.size(); i += 2)
        keyframes_[kept++] = std::move(keyframes_[i]);
    keyframes_.resize(kept);
    keyframe_every_ *= 2;
}

void ReplayPlayer::restore(const Keyframe& k) {
    // Frames on the heap are let go properly first; the rest is overwritten in place.
    if (block().game.frames.heap_frames() != 0) {
        built_ = false;
        block().~Block();
    }
    std::copy_n(k.bytes.get(), sizeof(Block), block_bytes_.get());
    built_ = true;
}

void ReplayPlayer::run_until(Time t, bool silent) {
    silent_ = silent;
    Block& b = block();
    const auto advance = [this, &b](Time at) {
        if (at > furthest_) maybe_keyframe();
        b.host.clock = at;
    };
    for (;;) {
        b.wake = run_on_virtual_clock_until(
            b.paced, b.host.clock, t, advance, [this] { return stopped_ && stopped_(); }, 256u);
        if (b.wake.kind == Wake::Kind::frame || b.wake.kind == Wake::Kind::time) break;
        if (b.wake.kind == Wake::Kind::ended) break;
        b.paced.stop();  // a key from nobody (the fault report's): the game ends there
    }
    silent_ = false;
    furthest_ = std::max(furthest_, b.host.clock);
    if (ended()) {
        end_known_ = true;
        end_ = b.host.clock;
        position_ = end_;
    } else {
        position_ = std::max(t, b.host.clock);
    }
    furthest_ = std::max(furthest_, position_);
}

void ReplayPlayer::play_to(Time t) {
    sounds_.clear();
    frames_played_ = 0;
    if (t < position_) {
        seek(t);
        return;
    }
    const std::uint64_t before = frames();
    run_until(t, false);
    frames_played_ = frames() - before;
}

void ReplayPlayer::seek(Time t) {
    sounds_.clear();
    frames_played_ = 0;
    t = std::max<Time>(t, 0);
    if (end_known_) t = std::min(t, end_);
    // The last keyframe at or before t; from where the game stands when that is later.
    auto k = std::upper_bound(keyframes_.begin(), keyframes_.end(), t,
                              [](Time at, const Keyframe& f) { return at < f.at; });
    --k;  // the first is at 0
    const Time now = block().host.clock;
    if (now > t || now < k->at || (ended() && t < position_)) restore(*k);
    run_until(t, true);
}

void ReplayPlayer::frame_forward() {
    sounds_.clear();
    frames_played_ = 0;
    const std::uint64_t before = frames();
    while (!ended() && frames() == before) {
        const Wake w = block().wake;
        if (w.kind != Wake::Kind::frame && w.kind != Wake::Kind::time) break;
        run_until(w.at, true);
    }
}

void ReplayPlayer::stop() {
    sounds_.clear();
    frames_played_ = 0;
    block().paced.stop();
    run_until(position_, true);
}

Time ReplayPlayer::next_moment() const {
    const Wake& w = block().wake;
    return w.kind == Wake::Kind::frame || w.kind == Wake::Kind::time ? w.at : -1;
}

void ReplayPlayer::frame_back() {
    const Block& b = block();
    const Time target = b.watch.last_frame_at >= 0 && b.watch.last_frame_at < position_
                            ? b.watch.last_frame_at
                            : b.watch.before_last_frame_at;
    if (target < 0) return;
    seek(target);
}

}  // namespace volley
