"""Stable-Baselines3's PPO on the state observation, on the CPU, with its learning curve.

The raw reward: +1 for the player's point, -1 for the computer's, an episode one point. The
game waits at the serve until it is served, and a learner that never serves is never scored, so
a thin wrapper serves for it. Then the agent is played for a number of points without learning,
and the points won and lost are counted.

    PYTHONPATH=build/python .venv/bin/python examples/train_ppo.py --curve docs/ppo_curve.png
"""

import argparse
import json
import os
import time

import gymnasium
import numpy as np

import volley


class _GymnasiumEnv(gymnasium.Env):
    """volley.Env as a gymnasium.Env, for a module whose Env is not one yet."""

    metadata = {"render_modes": []}

    def __init__(self, **kwargs):
        self.env = volley.Env(obs="state", **kwargs)
        self.action_space = gymnasium.spaces.Discrete(len(volley.ACTIONS))
        self.observation_space = gymnasium.spaces.Box(
            volley.STATE_LOW, volley.STATE_HIGH, dtype=np.float32)

    def reset(self, *, seed=None, options=None):
        super().reset(seed=seed)
        obs, info = self.env.reset(seed=seed, options=options)
        return obs.copy(), info

    def step(self, action):
        obs, reward, terminated, truncated, info = self.env.step(int(action))
        return obs.copy(), reward, terminated, truncated, info


def make_env(**kwargs):
    """volley.Env as Gymnasium's own where the module makes it one, else through the adapter."""
    if issubclass(volley.Env, gymnasium.Env):
        return volley.Env(obs="state", **kwargs)
    return _GymnasiumEnv(**kwargs)


class AutoServe(gymnasium.Wrapper):
    """Serves whenever the game waits at the serve (until the module serves by itself)."""

    SERVE = volley.ACTIONS.index("serve")

    def reset(self, **kwargs):
        obs, info = self.env.reset(**kwargs)
        while info["phase"] == "serve":  # no point ends in the serve's read
            obs, _, _, _, info = self.env.step(self.SERVE)
        return obs, info

    def step(self, action):
        obs, reward, terminated, truncated, info = self.env.step(action)
        while info["phase"] == "serve" and not (terminated or truncated):
            obs, r, terminated, truncated, info = self.env.step(self.SERVE)
            reward += r
        return obs, reward, terminated, truncated, info


def training_env(n, frame_skip, max_steps, seed):
    from stable_baselines3.common.monitor import Monitor
    from stable_baselines3.common.vec_env import DummyVecEnv, VecNormalize

    def one(i):
        def make():
            env = Monitor(AutoServe(make_env(frame_skip=frame_skip, max_steps=max_steps)))
            env.reset(seed=seed + i)
            return env
        return make

    # The fields span 0.2 (a speed) to 660 (a column): scaled by running statistics.
    return VecNormalize(DummyVecEnv([one(i) for i in range(n)]), norm_reward=False)


class Curve:
    """A callback's record of each point as it ends: (frames so far, +1 won, -1 lost, 0 cut short,
    the point's frames); it stops the training at the budget of frames or minutes."""

    def __init__(self, frame_skip, frames, minutes):
        from stable_baselines3.common.callbacks import BaseCallback

        curve = self
        self.points, self.start = [], time.monotonic()

        class Callback(BaseCallback):
            def _on_step(self):
                for info in self.locals["infos"]:
                    if "episode" in info:
                        curve.points.append((self.num_timesteps * frame_skip,
                                             info["episode"]["r"],
                                             info["episode"]["l"] * frame_skip))
                return (self.num_timesteps * frame_skip < frames
                        and time.monotonic() - curve.start < 60 * minutes)

        self.callback = Callback()


def play(model, env, points, frame_skip, greedy=False):
    """Counts the points won and lost in `points` episodes by the trained agent (its actions
    drawn from the policy, or its likeliest with greedy), or by random actions without a model;
    an episode cut short is neither."""
    env.training = False
    obs, score, steps = env.reset(), {1: 0, -1: 0, 0: 0}, 0
    rng = np.random.default_rng(0)
    while sum(score.values()) < points:
        if model is None:
            action = rng.integers(0, env.action_space.n, size=env.num_envs)
        else:
            action, _ = model.predict(obs, deterministic=greedy)
        obs, _, dones, infos = env.step(action)
        for done, info in zip(dones, infos):
            if done and sum(score.values()) < points:
                score[int(np.sign(info["episode"]["r"]))] += 1
                steps += info["episode"]["l"]
    return {"won": score[1], "lost": score[-1], "cut short": score[0],
            "frames per point": round(steps * frame_skip / points)}


def plot(points, random, frame_skip, path, window=200):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    frames = np.array([f for f, _, _ in points], dtype=np.float64)
    rewards = np.array([r for _, r, _ in points])
    lengths = np.array([n for _, _, n in points], dtype=np.float64)
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(7, 5), dpi=100)
    if len(points) >= window:
        kernel = np.ones(window)
        lost = np.convolve(rewards < 0, kernel, "valid")
        won = np.convolve(rewards > 0, kernel, "valid")
        finished = np.maximum(lost + won, 1)
        x = frames[window - 1:] / 1e6
        top.plot(x, 1000 * won / finished, label="won")
        top.plot(x, 1000 * lost / finished, label="lost")
        bottom.plot(x, np.convolve(lengths, kernel, "valid") / window, label="PPO, as it learns")
        top.legend(loc="center right")
    bottom.axhline(random["frames per point"], color="gray", ls="--", label="random actions")
    top.set_ylabel(f"per 1,000 points\n(last {window})")
    top.set_ylim(-20, 1020)
    bottom.set_ylabel("frames a point")
    bottom.set_xlabel("frames of training (millions)")
    bottom.legend(loc="best")
    top.set_title(f"PPO on the state, frame skip {frame_skip}, raw ±1 reward, served for it")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=10_000_000, help="training budget in frames")
    parser.add_argument("--minutes", type=float, default=10.0, help="and in minutes, at most")
    parser.add_argument("--envs", type=int, default=8)
    parser.add_argument("--frame-skip", type=int, default=4)
    parser.add_argument("--max-steps", type=int, default=4000, help="steps before a point is cut")
    parser.add_argument("--threads", type=int, default=4, help="torch's threads")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--eval-points", type=int, default=1000)
    parser.add_argument("--play-envs", type=int, default=50, help="games played at once after")
    parser.add_argument("--curve", default="ppo_curve.png", help="the learning curve's PNG")
    parser.add_argument("--n-steps", type=int, default=256, help="PPO's rollout per env")
    # A point's -1 comes some 750 steps after the serve: a long horizon, and exploration enough
    # to find that a paddle at rest returns the ball (one that moves is not drawn).
    parser.add_argument("--gamma", type=float, default=0.995)
    parser.add_argument("--ent-coef", type=float, default=0.03)
    args = parser.parse_args(argv)

    import torch
    from stable_baselines3 import PPO

    torch.set_num_threads(args.threads)
    env = training_env(args.envs, args.frame_skip, args.max_steps, args.seed)
    model = PPO("MlpPolicy", env, n_steps=args.n_steps,
                batch_size=min(256, args.n_steps * args.envs), n_epochs=4, learning_rate=3e-4,
                gamma=args.gamma, ent_coef=args.ent_coef, seed=args.seed, device="cpu", verbose=0)
    curve = Curve(args.frame_skip, args.frames, args.minutes)
    start = time.monotonic()
    model.learn(total_timesteps=args.frames // args.frame_skip, callback=curve.callback)
    trained = {"frames": model.num_timesteps * args.frame_skip,
               "minutes": round((time.monotonic() - start) / 60, 2),
               "points in training": len(curve.points)}
    games = training_env(args.play_envs, args.frame_skip, args.max_steps, args.seed + 10_000)
    games.obs_rms = env.obs_rms
    played = play(model, games, args.eval_points, args.frame_skip)
    greedy = play(model, games, args.eval_points, args.frame_skip, greedy=True)
    random = play(None, games, args.eval_points, args.frame_skip)
    plot(curve.points, random, args.frame_skip, args.curve)
    report = {"trained": trained, "played": played, "played greedy": greedy,
              "random actions": random,
              "curve": os.path.abspath(args.curve)}
    print(json.dumps(report))
    return report


if __name__ == "__main__":
    main()
