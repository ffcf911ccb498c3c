// The single record of the game's variables, in the order the game declares them, and the table
// of every fixed constant. All numbers are single precision; the three keys are key texts.
#pragma once

#include <string_view>

#include "key_text.h"

namespace volley {

// Holds the game's changing values and the fixed numbers that drive them. move_ball and
// move_computer_paddle work on the same record, each call going on from what the last one left.
// Positions are box centres in pixels and keep fractions, because the ball moves less than a pixel
// at a time. The record starts zeroed, so positions must be filled in before set_up_court paints
// from it.
struct GameState {
    float player_x = 0;
    float player_y = 0;
    float ball_x = 0;
    float ball_y = 0;
    float ball_dir_x = 0;
    float computer_x = 0;
    float computer_y = 0;
    KeyText serve_key;
    // A size in rows per step; ball_dir_y says which way it is applied.
    float ball_speed_y = 0;
    float ball_dir_y = 0;
    KeyText rally_key;
    float last_move = 0;
    float spin = 0;
    float ai_roll = 0;
    float delay_count = 0;
    float sweep_frequency = 0;
    KeyText pause_key;
};

// Direction codes.
inline constexpr float dir_none = 0.0f;
inline constexpr float dir_right = 1.0f;  // ball_dir_x
inline constexpr float dir_left = 2.0f;
// A left bounce copies last_move into ball_dir_y, so both must share these codes.
inline constexpr float dir_up = 1.0f;  // ball_dir_y, last_move
inline constexpr float dir_down = 2.0f;

inline constexpr int draw_colour = 15;
inline constexpr int erase_colour = 0;

struct WallBox {
    int x1, y1, x2, y2;
};
inline constexpr WallBox upper_wall{10, 3, 660, 8};
inline constexpr WallBox lower_wall{10, 302, 660, 307};

inline constexpr float paddle_half_width = 2.0f;
inline constexpr float paddle_half_height = 12.0f;
inline constexpr float ball_half_size = 2.0f;
inline constexpr float paddle_step = 10.0f;
// At 22 a paddle's top edge is at row 10, clear of the upper wall's 8; at 288 its bottom edge is
// at 300, clear of the lower wall's 302.
inline constexpr float player_y_min = 22.0f;
inline constexpr float player_y_max = 288.0f;
// Steps of 10 from 160 would reach 20 and 280, so both limits do cut in.
inline constexpr float computer_y_min = 22.0f;
inline constexpr float computer_y_max = 277.0f;
inline constexpr float spin_step = 0.01f;
inline constexpr float spin_max = 0.2f;
inline constexpr float ball_step_x = 0.2f;
inline constexpr float serve_speed_y = 0.03f;
// More than ball_half_size, so a probe looks past the ball's own box.
inline constexpr float probe_distance = 4.0f;
inline constexpr float right_out_x = 640.0f;
inline constexpr float left_out_x = 10.0f;
inline constexpr float roll_faces = 4.0f;
inline constexpr float move_roll = 1.0f;
inline constexpr float frame_delay_count = 1000.0f;
inline constexpr int right_bounce_hz = 400;
inline constexpr int left_bounce_hz = 270;
inline constexpr int wall_bounce_hz = 300;
inline constexpr float bounce_ticks = 2.0f;
inline constexpr float sweep_start_hz = 300.0f;
inline constexpr float sweep_end_hz = 1000.0f;
inline constexpr float sweep_ticks = 0.1f;
inline constexpr float serve_offset_x = 7.0f;
inline constexpr std::string_view winner_text = "*** WINNER ***";
// Has winner_text's 14 characters, so written at the same place it covers that text exactly.
inline constexpr std::string_view blank_text = "              ";
inline constexpr int winner_row = 24;
inline constexpr int player_winner_column = 3;
inline constexpr int computer_winner_column = 64;

// Start values.
inline constexpr float start_player_x = 17.0f;
inline constexpr float start_player_y = 160.0f;
inline constexpr float start_ball_x = 25.0f;
inline constexpr float start_ball_y = 160.0f;
inline constexpr float start_computer_x = 625.0f;
inline constexpr float start_computer_y = 160.0f;

// Keys. In a rally "q" moves the paddle up and "a" down; at the serve "a" sends the ball up and
// "q" down. Both letters count in either case.
inline constexpr char key_up = 'q';
inline constexpr char key_up_shifted = 'Q';
inline constexpr char key_down = 'a';
inline constexpr char key_down_shifted = 'A';
inline constexpr char key_serve = ' ';
// Keys.
inline constexpr char key_escape = 27;
inline constexpr char key_quit_at_pause = 31;  // Ctrl+- on a PC keyboard

}  // namespace volley
