// The court: both walls, both paddles and the ball, painted over whatever the screen holds.
#include "game.h"

namespace volley {

Phase set_up_court(Game& game) {
    Platform& p = game.platform;
    const GameState& s = game.state;
    // Walls and paddles need draw_colour, the one colour that move_ball's probes bounce off.
    p.fill_pixel_box(upper_wall.x1, upper_wall.y1, upper_wall.x2, upper_wall.y2, draw_colour);
    p.fill_pixel_box(lower_wall.x1, lower_wall.y1, lower_wall.x2, lower_wall.y2, draw_colour);
    fill_paddle_box(game, s.player_x, s.player_y, draw_colour);
    fill_paddle_box(game, s.computer_x, s.computer_y, draw_colour);
    fill_ball_box(game, s.ball_x, s.ball_y, draw_colour);
    return Phase::serve;
}

}  // namespace volley
