// The window's replay player: the replay's game on a clock that runs at the chosen speed and
// stands still while paused, with the keys that pause, seek and step it, and its notices.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "clock.h"
#include "player_keys.h"
#include "replay_player.h"
#include "stop_signal.h"
#include "timing_log.h"
#include "tone_player.h"
#include "window.h"

namespace volley {

class ReplayLoop {
  public:
    struct Wiring {
        const Clock& clock;
        Window& window;
        TonePlayer& tones;
        StopSignal& stop;
        ReplayPlayer& player;
        TimingLog* log;
        bool paused;  // at the start
        // The game's state where the replay stood when it ended or was stopped (state_json).
        std::string* state_at_end;
    };
    explicit ReplayLoop(const Wiring& wiring) : p_(wiring) {}

    // Shows the replay until it has been played to its end or a stop; gives the game's exit
    // status (that of a fault report when no window could open).
    int run();

  private:
    using Point = Clock::Point;
    void control(PlayerControl c);
    // Play goes on from the position, now.
    void anchor();
    // At 1x the game's sounds go to the speaker, moved to the real clock.
    void hand_sounds();
    void wait();
    // Asked by the player inside a long run: the window's events and stops get their turn.
    bool interrupted();
    void tell(const std::string& what);
    void keep_state() const;

    Wiring p_;
    bool playing_ = true;
    int speed_ = 0;
    Time anchor_position_ = 0;
    Time anchor_clock_ = 0;
    std::uint64_t frames_logged_ = 0;
    unsigned asked_ = 0;
    Point last_look_;
    Point last_events_;
};

}  // namespace volley
