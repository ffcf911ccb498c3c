"""The options both environments take, checked and named, and what render() paints with."""
import operator

import numpy as np

from . import _gym
from ._volley import PALETTE, SCREEN_HEIGHT, SCREEN_WIDTH, STATE_HIGH, STATE_LOW, _env_options

ACTIONS = ("nothing", "up", "down", "serve")
ACTION_MEANINGS = ("NOOP", "UP", "DOWN", "SERVE")
# A rally frame lasts 1 ms of the game's clock.
FRAMES_PER_SECOND = 1000
# Reads at a serve before the env serves: a second of frames, long enough to choose a slope and
# serve, short enough that a policy that never serves loses little.
AUTO_SERVE_READS = 1000
RENDER_ASPECTS = ("native", "4:3")
# The 4:3 picture's rows, each the nearest of the screen's 350.
_ROWS_4_3 = (np.arange(480) * SCREEN_HEIGHT) // 480


# max_steps, the older name of max_episode_steps, given or not (None is a value: no bound).
UNSET = object()


def episode_steps(max_episode_steps, max_steps):
    return max_episode_steps if max_steps is UNSET else max_steps


def _int(name, value):
    if isinstance(value, bool):
        raise TypeError(f"{name} is an int, not a bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} is an int, not {type(value).__name__}") from None


def env_options(obs, frame_skip, max_episode_steps, repeat_action_probability, noop_max,
                auto_serve, points_per_episode):
    try:
        p = float(repeat_action_probability)
    except (TypeError, ValueError):
        raise TypeError("repeat_action_probability is a number") from None
    if auto_serve is not None and _int("auto_serve", auto_serve) < 0:
        raise ValueError("auto_serve must be None or not negative")
    if not isinstance(obs, str):
        raise TypeError(f"obs is \"state\" or \"screen\", not {type(obs).__name__}")
    return _env_options(
        obs, _int("frame_skip", frame_skip),
        0 if max_episode_steps is None else _int("max_episode_steps", max_episode_steps),
        p, _int("noop_max", noop_max), -1 if auto_serve is None else _int("auto_serve", auto_serve),
        _int("points_per_episode", points_per_episode))


def observation_space(obs):
    if obs == "screen":
        return _gym.Box(0, 15, (SCREEN_HEIGHT, SCREEN_WIDTH), np.uint8)
    return _gym.Box(np.array(STATE_LOW), np.array(STATE_HIGH), STATE_LOW.shape, np.float32)


def check_render(render_mode, render_aspect):
    if render_mode not in (None, "rgb_array"):
        raise ValueError(f"render_mode is None or \"rgb_array\", not {render_mode!r}")
    if render_aspect not in RENDER_ASPECTS:
        raise ValueError(f"render_aspect is \"native\" or \"4:3\", not {render_aspect!r}")


def paint(screen, render_aspect):
    """The palette indices as RGB, (350, 640, 3), or (480, 640, 3) by nearest rows."""
    if render_aspect == "4:3":
        screen = screen[_ROWS_4_3]
    return PALETTE[screen]


def key_of(rng):
    """The 64-bit key that seeds an env's own generator, drawn from its np_random."""
    return int(rng.integers(0, 2**64, dtype=np.uint64))
