// A long game for the replay player's tests and figures: a scripted player who thinks a while
// before each serve and each key after a point, returns the ball a few times and then misses it,
// played on the virtual clock and recorded as a replay file's bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "game.h"
#include "read_log.h"
#include "scripted_play.h"
#include "sim_host.h"

namespace volley::robust {

class ScriptedReplayPlayer : public KeySource, public GameObserver {
  public:
    ScriptedReplayPlayer(const GameState& state, Time until, std::uint64_t seed)
        : state_(state), until_(until), whims_(seed) {}

    KeySupply next(Time now) override {
        if (now >= until_) return KeySupply::end();
        if (phase_ == Phase::rally) return KeySupply::text(rally_key());
        // Not in a rally: a human's pause first, then the key.
        if (!thought_) {
            thought_ = true;
            return KeySupply::at(now + (100 + whims_.below(1500)) * time_per_ms);
        }
        thought_ = false;
        if (phase_ == Phase::serve) return KeySupply::text(KeyText::character(' '));
        return KeySupply::text(KeyText::character('k'));
    }

    void phase_entered(Phase p) override {
        phase_ = p;
        thought_ = false;
        if (p == Phase::serve) {
            returns_ = 0;
            planned_ = whims_.below(4);
        }
    }
    void frame_ended(const GameState& s, BallOutcome) override {
        if (s.ball_dir_x == dir_right && last_dir_x_ == dir_left) ++returns_;
        last_dir_x_ = s.ball_dir_x;
    }
    void seeded(TimeOfDay t, Time at) override { log.begin(t, at); }
    void key_read(const KeyText& k, Time at) override { (void)log.read(k, at); }
    void stopped(StopPoint where, std::uint64_t count) override { log.stopped(where, count); }

    ReadLog log;

  private:
    KeyText rally_key() {
        const GameState& s = state_;
        if (s.ball_dir_x == dir_right || s.ball_x < 45.0f) return {};
        const float target =
            row_after(s.ball_x, player_face_x, s.ball_y, s.ball_dir_y, s.ball_speed_y);
        const float gap = target - s.player_y;
        if (returns_ < planned_) {
            if (gap > 5.0f) return KeyText::character('a');
            if (gap < -5.0f) return KeyText::character('q');
            return {};
        }
        if (std::fabs(gap) < 40.0f) return KeyText::character(s.player_y > 155.0f ? 'Q' : 'A');
        return {};
    }

    const GameState& state_;
    Time until_;
    Whims whims_;
    Phase phase_ = Phase::start;
    bool thought_ = false;
    int returns_ = 0;
    int planned_ = 0;
    float last_dir_x_ = dir_right;
};

// About `seconds` of play (the game ends at the first read after them), as a replay file.
inline std::string scripted_replay(double seconds, std::uint64_t seed,
                                   TimeOfDay time = {13, 14, 15, 16}) {
    SimHost host(time);
    Platform platform(host);
    Game game(platform);
    ScriptedReplayPlayer player(game.state, static_cast<Time>(seconds * time_per_second), seed);
    platform.take_keys_from(&player);
    platform.observe(&player);
    GameRunner runner(game);
    (void)run_on_virtual_clock(runner, host, {});
    player.log.finish();
    return player.log.take();
}

}  // namespace volley::robust
