// Gamepads play as the keys do: up and down (d-pad or left stick) as held q and a, with the PC's
// typematic repeat; A as space, Start as Escape, Back as the pause's quit key (code 31).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "key_text.h"
#include "typematic.h"

namespace volley {

// The controls that give keys, as bits of a mask.
enum PadControl : unsigned {
    pad_up = 1U << 0,
    pad_down = 1U << 1,
    pad_serve = 1U << 2,   // the south button
    pad_escape = 1U << 3,  // Start
    pad_quit = 1U << 4,    // Back / Select
};

// What the controls mean as keys; pure, so that it can be tested without a pad.
class PadKeys {
  public:
    // The keys due at `now_us` (a clock that never goes back), appended to `keys`: `held` the
    // controls held now, `pressed` those pushed since the last look, so that a tap between two
    // looks still counts. Up and down repeat while held; the buttons give one key a push.
    void look(std::int64_t now_us, unsigned held, unsigned pressed, std::vector<KeyText>& keys);

  private:
    Typematic up_, down_;
};

// Every game controller SDL knows (its own mapping database, and SDL_GAMECONTROLLERCONFIG),
// opened as it comes and closed as it goes; all of them together play as one.
class Gamepads {
  public:
    Gamepads() = default;
    ~Gamepads() { stop(); }
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Opens the pads there are, once SDL's game-controller part is up (without it, never any).
    void start();
    // Closes them all; before SDL_Quit, which frees them.
    void stop();
    // Some pad is open: the loop then looks at them often, since they wake nothing.
    bool any() const { return !pads_.empty(); }
    // A pad's event (an arrival, a departure, a push) that the window's own reading took.
    void handle(const SDL_Event& e);
    // Takes SDL's pad events and the pads' state; appends the keys due to `keys`.
    void look(std::int64_t now_us, std::vector<KeyText>& keys);

  private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        bool stick_up, stick_down;  // the left stick past its threshold (with a little hysteresis)
    };
    void open(int device_index);
    void close(SDL_JoystickID id);
    unsigned held();

    bool started_ = false;
    std::vector<Pad> pads_;
    PadKeys keys_;
    unsigned pressed_ = 0;   // pushed since the last look
    unsigned was_held_ = 0;  // held at the last look
    std::vector<SDL_Event> events_;
};

}  // namespace volley
