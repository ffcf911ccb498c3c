"""The game as a library: stepped by programs and learning agents.

``Game`` steps one game a read of the keyboard at a time. ``Env`` and ``VectorEnv`` follow
Gymnasium's API shape (without needing it) over the same games.

Episodes. An episode is one point, from a serve: reset() leaves the game waiting at a serve, and
the step in which the ball goes out ends the episode (terminated) with reward +1 for the player's
point and -1 for the computer's. The game itself goes on: reset() without a seed after a point
gets through the game's pause and returns at the next serve of the same game. A new game starts
at the first reset(), at reset(seed=...), and after an episode cut short by max_steps
(truncated) or reset() before the episode ended.

Seeds. A seed gives a game's time of day, which seeds the computer's dice: seed s starts at s
hundredths of a second after midnight, over a day (time_of_seed(s)), so the same seed and
actions give the same game. The game after a truncated one takes a seed made from the last one
alone.

Actions: 0 nothing, 1 up (q), 2 down (a), 3 serve (space). At the serve, q and a also choose the
ball's slope, and only 3 starts the rally; in the rally, 3 does nothing.

Observations: with obs="state" a float32 vector of STATE_FIELDS (the trace's frame fields and the
phase's number, as PHASES orders them), each within STATE_LOW and STATE_HIGH (loose: the
court's extent, the direction codes, the largest spin); with obs="screen" the (350, 640) uint8
palette indices. Each step, reset and restore returns a fresh array (also final_observation), so
a rollout buffer may keep it; copy_obs=False instead writes every observation into the env's one
buffer, overwritten by the next call, for callers that copy it themselves.

Threads. One object may be called from several threads: its calls run one at a time, each with
the interpreter's lock let go. A VectorEnv made before os.fork() makes its threads anew in the
child; an object in use by another thread at the fork raises VolleyError in the child.
"""

import numpy as np

from ._volley import (
    API_VERSION,
    MAX_THREADS,
    PHASES,
    SCREEN_HEIGHT,
    SCREEN_WIDTH,
    STATE_FIELDS,
    STATE_HIGH,
    STATE_LOW,
    TIME_PER_SECOND,
    EnvSnapshot,
    Game,
    Snapshot,
    StepResult,
    VolleyError,
    _Env,
    _VectorEnv,
    time_of_seed,
)

__all__ = [
    "API_VERSION", "SCREEN_HEIGHT", "SCREEN_WIDTH", "STATE_FIELDS", "STATE_LOW", "STATE_HIGH",
    "MAX_THREADS", "TIME_PER_SECOND", "PHASES", "ACTIONS", "Box", "Discrete", "Env", "EnvSnapshot", "Game",
    "Snapshot", "StepResult", "VectorEnv", "VolleyError", "time_of_seed",
]

ACTIONS = ("nothing", "up", "down", "serve")


class Discrete:
    """n actions, 0 to n - 1."""

    def __init__(self, n, seed=None):
        self.n = int(n)
        self.shape = ()
        self.dtype = np.dtype(np.int64)
        self._rng = np.random.default_rng(seed)

    def sample(self):
        return int(self._rng.integers(self.n))

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)

    def contains(self, x):
        try:
            return 0 <= int(x) < self.n and int(x) == x
        except (TypeError, ValueError):
            return False

    def __repr__(self):
        return f"Discrete({self.n})"


class Box:
    """Arrays of one shape and type between low and high."""

    def __init__(self, low, high, shape, dtype, seed=None):
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)
        self.low = np.broadcast_to(np.asarray(low, dtype=self.dtype), self.shape).copy()
        self.high = np.broadcast_to(np.asarray(high, dtype=self.dtype), self.shape).copy()
        self._rng = np.random.default_rng(seed)

    def sample(self):
        if self.dtype.kind in "iu":
            return self._rng.integers(self.low, self.high, endpoint=True, dtype=self.dtype)
        return self._rng.uniform(self.low, self.high).astype(self.dtype)

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)

    def contains(self, x):
        x = np.asarray(x)
        return x.shape == self.shape and bool(np.all(x >= self.low) and np.all(x <= self.high))

    def __repr__(self):
        return f"Box({self.low.min()}, {self.high.max()}, {self.shape}, {self.dtype})"


def _observation_space(obs, batch=()):
    if obs == "screen":
        return Box(0, 15, batch + (SCREEN_HEIGHT, SCREEN_WIDTH), np.uint8)
    return Box(np.broadcast_to(STATE_LOW, batch + STATE_LOW.shape),
               np.broadcast_to(STATE_HIGH, batch + STATE_HIGH.shape),
               batch + STATE_LOW.shape, np.float32)


class _Wrapper:
    """What Gymnasium's callers use beside reset and step: nothing to close, no wrapper below."""

    @property
    def unwrapped(self):
        return self

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Env(_Wrapper, _Env):
    """One game as an environment: reset(seed=None, options=None) -> (obs, info),
    step(action) -> (obs, reward, terminated, truncated, info).

    obs: "state" or "screen". frame_skip: reads an action is held for (the step stops early at a
    point). max_steps: steps an episode may last before it is truncated (None: no bound).
    info holds the phase the game waits in and the game's score (player, computer) so far; a
    reset's info also its seed and time of day. save() and restore(snapshot) take and put back
    the whole environment, its game included. Observations are fresh arrays; copy_obs=False
    reuses one buffer.
    """

    metadata = {"render_modes": []}
    render_mode = None

    def __init__(self, obs="state", frame_skip=1, max_steps=100_000, *, copy_obs=True):
        super().__init__(obs, frame_skip, 0 if max_steps is None else max_steps,
                         copy_obs=copy_obs)
        self.obs = obs
        self.action_space = Discrete(len(ACTIONS))
        self.observation_space = _observation_space(obs)


class VectorEnv(_Wrapper, _VectorEnv):
    """n environments stepped together on a pool of threads: step(actions) with an int array of
    shape (n,) gives (obs, rewards, terminated, truncated, info), batched.

    An env whose episode ends is reset within the same step (as Gymnasium's vector envs before
    1.0 do): obs holds its first observation of the next episode, and info["final_observation"]
    its last one of the episode that ended, in the rows that info["_final_observation"] marks.
    reset(seed=s) gives env i the seed s + i (or a list, one seed each); the first reset()
    without a seed gives env i the seed i. Env i then plays exactly as Env() reset with its seed
    and given its actions. threads: how many threads step them, the caller's included (None: one
    for each CPU the process may use, sched_getaffinity's; at most n, and at most MAX_THREADS).
    save() gives every env's snapshot, restore(snapshots) puts them back. Observations are fresh
    arrays; copy_obs=False reuses one buffer for obs and one for final_observation.
    """

    metadata = {"render_modes": [], "autoreset_mode": "same-step"}
    render_mode = None

    def __init__(self, n, obs="state", frame_skip=1, max_steps=100_000, threads=None, *,
                 copy_obs=True):
        super().__init__(n, obs, frame_skip, 0 if max_steps is None else max_steps, threads,
                         copy_obs=copy_obs)
        self.obs = obs
        self.single_action_space = Discrete(len(ACTIONS))
        self.single_observation_space = _observation_space(obs)
        self.action_space = Box(0, len(ACTIONS) - 1, (n,), np.int64)
        self.observation_space = _observation_space(obs, (n,))
