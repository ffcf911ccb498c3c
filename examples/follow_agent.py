"""A paddle that follows the ball's row and aims for the gap below the computer's reach.

The computer's paddle stops 12 rows short of the lower wall. A ball met late by k frames, moving
down, reaches the computer's side 0.4 k rows lower; a ball coming up is sent up, to come down
later. So on its way down the agent delays each hit just enough to bring the ball into that gap.
Usage: follow_agent.py [EPISODES]   (one episode is one point)
"""
import sys

import volley

F = {name: i for i, name in enumerate(volley.STATE_FIELDS)}
HIT_X, GAP, CROSS = 23.4, (290, 296.5), 2975  # first x the paddle meets, gap rows, frames across


def fold(u):  # a row moved u rows from the upper wall without walls, bounced back: (row, sense)
    w = (u - 12.5) % 570
    return (12.5 + w, 1) if w <= 285 else (582.5 - w, -1)


def plan(o):  # (frames late, sense to send it, row at the hit) for the ball on its way back
    n, sense = round((o[F["ball_x"]] - HIT_X) / 0.2), (0, -1, 1)[int(o[F["ball_dir_y"]])]
    row = lambda k: o[F["ball_y"]] + sense * o[F["ball_speed_y"]] * (n + k)
    y0, way = fold(row(0))
    if sense * way < 0:
        return 0, -1, y0
    m = max(1, round((264 - y0) / 53.8))  # hits left to walk it down into the gap
    k = round(min(max((264 - y0 - 50 * m) / m / 0.4, 0), 19))
    k = next((j for j in range(20) if GAP[0] <= fold(row(j) + way * 0.2 * (CROSS + j))[0] <= GAP[1]), k)
    return k, 1, fold(row(k))[0]


def act(o, aim):
    if volley.PHASES[int(o[F["phase"]])] == "serve":
        return 3
    x, y, p = o[F["ball_x"]], o[F["ball_y"]], o[F["player_y"]]
    if o[F["ball_dir_x"]] != 2 or x >= 40:  # not on its way in: follow its row
        aim.clear()
        return 1 if p > y + 5 else 2 if p < y - 5 else 0
    k, s, row = aim.setdefault("plan", plan(o))
    step = (2, 1) if s > 0 else (1, 2)  # a move that sends it the chosen way, and back
    t = round((HIT_X - x + 0.2) / 0.2)  # this frame's chance to meet the ball, 0 the first
    if t >= k:
        return 0  # stand still: the paddle is drawn and meets the ball
    if t >= 0 or k == 0 and t == -1:
        return step[(k - 1 - t) % 2]  # a moving paddle is not drawn: the ball goes by
    target = p + 10 * round((row - p) / 10) - 10 * s * (k % 2 == 1 or k == 0)
    return 1 if p > target else 2 if p < target else 0


def main(episodes):
    env, aim, score = volley.Env(), {}, {1: 0, -1: 0, 0: 0}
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
