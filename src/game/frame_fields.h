// The rally frame's fields: the floats of the state record that the trace writes for every rally
// frame and that a learning agent observes, in the trace's order, each with the range it keeps to.
#pragma once

#include "framebuffer.h"
#include "game_state.h"

namespace volley {

struct FrameField {
    const char* name;
    float GameState::*member;
    float low, high;  // loose on purpose: the court's extent, the direction codes, the largest spin
};

inline constexpr FrameField frame_fields[] = {
    {"ball_x", &GameState::ball_x, 0.0f, static_cast<float>(upper_wall.x2)},
    {"ball_y", &GameState::ball_y, 0.0f, static_cast<float>(screen_height)},
    {"ball_dir_x", &GameState::ball_dir_x, dir_none, dir_left},
    {"ball_dir_y", &GameState::ball_dir_y, dir_none, dir_down},
    {"ball_speed_y", &GameState::ball_speed_y, 0.0f, spin_max},
    {"player_y", &GameState::player_y, 0.0f, static_cast<float>(screen_height)},
    {"computer_y", &GameState::computer_y, 0.0f, static_cast<float>(screen_height)},
    {"spin", &GameState::spin, 0.0f, spin_max},
    {"last_move", &GameState::last_move, dir_none, dir_down},
    {"ai_roll", &GameState::ai_roll, 0.0f, roll_faces - 1.0f},
};

}  // namespace volley
