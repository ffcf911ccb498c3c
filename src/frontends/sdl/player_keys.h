// The replay player's keys in the window: which keystroke is which control, and how fast each
// speed plays. Pure, so that the table is tested without a display.
#pragma once

#include <cstdint>
#include <string>

#include "key_map.h"
#include "timebase.h"

namespace volley {

enum class PlayerControl : std::uint8_t {
    none,
    pause,          // space: pause and play
    back,           // Left: 5 s back
    forward,        // Right: 5 s on
    frame_back,     // comma: one rally frame back (pausing)
    frame_forward,  // period: one rally frame on (pausing)
    slower,         // - : half the speed
    faster,         // = : twice the speed
    start,          // Home
    end,            // End
};

inline constexpr Time player_jump = 5 * time_per_second;

// The control of a keystroke; none for any other key, and for any key with Ctrl, Alt or the
// system's key held (those stay the window's own).
PlayerControl player_control(const KeyStroke& key);

// Speeds are powers of two: 1/4x (-2) up to 8x (3); 1x is 0.
inline constexpr int slowest_speed = -2;
inline constexpr int fastest_speed = 3;

// The game's time gone by in `real` at speed 2^speed.
Time played_in(Time real, int speed);

// "1x", "1/4x", "8x".
std::string speed_name(int speed);

// The position as the notice shows it: "1:23.456", "1:02:03.004" past an hour.
std::string position_text(Time t);

}  // namespace volley
