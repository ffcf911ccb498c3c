// The computer's paddle: on a roll of 1 in 4 it steps 10 rows toward the ball's centre row.
#include "game.h"

namespace volley {

void erase_computer_paddle(Game& game) {
    fill_paddle_box(game, game.state.computer_x, game.state.computer_y, erase_colour);
}

void move_computer_paddle(Game& game) {
    GameState& s = game.state;
    // The product is exact and never negative, so truncation is the floor.
    s.ai_roll = static_cast<float>(static_cast<int>(game.platform.random_unit() * roll_faces));
    if (s.computer_y < s.ball_y && s.ai_roll == move_roll) {
        erase_computer_paddle(game);
        s.computer_y = s.computer_y + paddle_step;
    }
    if (s.computer_y > s.ball_y && s.ai_roll == move_roll) {
        erase_computer_paddle(game);
        s.computer_y = s.computer_y - paddle_step;
    }
    if (s.computer_y < computer_y_min) s.computer_y = computer_y_min;
    if (s.computer_y > computer_y_max) s.computer_y = computer_y_max;
}

}  // namespace volley
