"""A paddle that follows the ball's row and wins points through the gap below the computer's reach.

The computer's paddle goes no lower than row 277 and covers 12 rows either side, so a ball that
passes it in rows 290 to 297 is a point. A paddle is not drawn in a frame in which it moves, and
the ball goes by it: the agent may meet the ball up to 19 frames late, and a ball on its way down
sent down lands 0.4 rows lower for each. So it meets such a ball at the frame that lands it in the
gap, or else as late as it can, to bring it lower the next time; a ball coming up goes back up.
Usage: follow_agent.py [EPISODES]   (an episode is one point)
"""
import sys

import volley

F = {name: i for i, name in enumerate(volley.STATE_FIELDS)}
HIT_X, GAP, CROSS = 23.4, (290, 296.5), 2975  # the paddle's first chance, the gap, frames across


def fold(u):  # the row of a ball moved u rows from the upper wall, and its sense (1 down)
    w = (u - 12.5) % 570
    return (12.5 + w, 1) if w <= 285 else (582.5 - w, -1)


def plan(o):  # frames late, the sense to send it, and its row when met
    n, sense = round((o[F["ball_x"]] - HIT_X) / 0.2), (0, -1, 1)[int(o[F["ball_dir_y"]])]
    row = lambda k: o[F["ball_y"]] + sense * o[F["ball_speed_y"]] * (n + k)
    y0, way = fold(row(0))
    if sense * way < 0:
        return 0, -1, y0
    lands = lambda k: GAP[0] <= fold(row(k) + way * 0.2 * (CROSS + k))[0] <= GAP[1]
    k = next((k for k in range(20) if lands(k)), 19)
    return k, 1, fold(row(k))[0]


def act(o, aim):
    if volley.PHASES[int(o[F["phase"]])] == "serve":
        return 3
    x, y, p = o[F["ball_x"]], o[F["ball_y"]], o[F["player_y"]]
    if o[F["ball_dir_x"]] != 2 or x >= 40:  # not about to come in: follow its row
        aim.clear()
        return 1 if p > y + 5 else 2 if p < y - 5 else 0
    if not aim:
        aim["plan"] = plan(o)
    k, s, row = aim["plan"]
    t = round((HIT_X - x + 0.2) / 0.2)  # the paddle's chance in this frame, 0 the first
    if t >= k:
        return 0  # drawn where the ball is: it goes back in sense s
    if t >= 0 or k == t + 1:  # keep moving, the last move in sense s
        return (2 if s > 0 else 1) if (k - 1 - t) % 2 == 0 else (1 if s > 0 else 2)
    target = p + 10 * round((row - p) / 10) - 10 * s * (k % 2 == 1 or k == 0)
    return 1 if p > target else 2 if p < target else 0


def main(episodes):
    # The agent times its moves to the frame: no sticky actions.
    env, aim, score = volley.Env(repeat_action_probability=0.0), {}, {1: 0, -1: 0, 0: 0}
    obs, _ = env.reset(seed=0)
    for _ in range(episodes):
        terminated = truncated = False
        while not (terminated or truncated):
            obs, reward, terminated, truncated, _ = env.step(act(obs, aim))
        score[reward] += 1
        obs, _ = env.reset()
    print(f"player {score[1]}, computer {score[-1]}, unfinished {score[0]}")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 100)
