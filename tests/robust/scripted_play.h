// What a scripted player plays by, in the soak and in the game fuzz target's tour: its whims, and
// where the ball will be when it meets a paddle.
#pragma once

#include <cmath>
#include <cstdint>

#include "game_state.h"

namespace volley::robust {

// A small fast generator for the player's whims; the game's own dice stay its own.
class Whims {
  public:
    explicit Whims(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // True one time in `n`.
    bool one_in(std::uint64_t n) { return next() % n == 0; }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

// Where the ball's centre row will be after it has gone from `from_x` to `to_x`, bouncing
// between the rows at which the walls turn it.
inline float row_after(float from_x, float to_x, float y, float dir_y, float speed_y) {
    if (dir_y != dir_up && dir_y != dir_down) return y;
    constexpr float top = 12.5f, bottom = 297.5f, span = bottom - top;
    const float frames = std::fabs(to_x - from_x) / ball_step_x;
    float u = y - top + (dir_y == dir_down ? 1.0f : -1.0f) * speed_y * frames;
    u = std::fmod(u, 2.0f * span);
    if (u < 0) u += 2.0f * span;
    return top + (u > span ? 2.0f * span - u : u);
}

// Where the ball meets each paddle's face.
inline constexpr float player_face_x = 23.4f;
inline constexpr float computer_face_x = 618.6f;

}  // namespace volley::robust
