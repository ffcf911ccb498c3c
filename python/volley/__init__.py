"""The game as a library: stepped by programs and learning agents.

``Game`` steps one game a read of the keyboard at a time. ``Env`` and ``VectorEnv`` are
Gymnasium's environments over the same games (a gymnasium.Env and a gymnasium.vector.VectorEnv
when Gymnasium is installed; without it they keep the same calls and spaces of their own). With
Gymnasium the ids "Volley-v0" (state) and "VolleyScreen-v0" (screen) are registered:
gymnasium.make("Volley-v0", ...) gives an Env and gymnasium.make_vec("Volley-v0", n, ...) a
VectorEnv. Env's and VectorEnv's docs give their options, episodes and seeds.

The state vector (obs="state"): float32, STATE_FIELDS in order, each within STATE_LOW and
STATE_HIGH. Positions are in pixels of the 640 x 350 screen (x from the left, y from the top):
  ball_x, ball_y        the ball's centre
  ball_dir_x            0 none, 1 right (towards the computer), 2 left
  ball_dir_y            0 none, 1 up, 2 down
  ball_speed_y          rows the ball moves a frame (0 to 0.2; it moves 0.2 columns a frame)
  player_y, computer_y  the paddles' centres (the player's at the left)
  spin                  rows a frame the next hit gives the ball, wound up 0.01 a move (max 0.2)
  last_move             the player's last move: 0 none, 1 up, 2 down (the next hit's sense)
  ai_roll               the computer's last die, 0 to 3 (1: it moves towards the ball)
  phase                 the phase the game waits in, numbered as PHASES orders them

Observations. They are fresh arrays at each step, reset and restore (and final_obs), so a rollout
buffer may keep them; copy_obs=False instead writes every observation into the env's one buffer,
overwritten by the next call, for callers that copy it themselves.

Threads. One object may be called from several threads: its calls run one at a time, each with
the interpreter's lock let go (but for a state step of a few reads, which takes less time than
letting it go would, when no other thread is in the object). A VectorEnv made before os.fork()
makes its threads anew in the child; an object in use by another thread at the fork raises
VolleyError in the child.
"""

from . import _gym
from ._options import ACTION_MEANINGS, ACTIONS
from ._volley import (
    API_VERSION,
    MAX_THREADS,
    NOOP_MAX_LIMIT,
    PALETTE,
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
)
from ._gym import AutoresetMode, Box, Discrete, MultiDiscrete
from .env import Env
from .vector import VectorEnv

__all__ = [
    "API_VERSION", "SCREEN_HEIGHT", "SCREEN_WIDTH", "STATE_FIELDS", "STATE_LOW", "STATE_HIGH",
    "MAX_THREADS", "TIME_PER_SECOND", "PHASES", "PALETTE", "NOOP_MAX_LIMIT", "ACTIONS",
    "ACTION_MEANINGS",
    "AutoresetMode", "Box", "Discrete", "MultiDiscrete", "Env", "EnvSnapshot", "Game", "Snapshot",
    "StepResult", "VectorEnv", "VolleyError",
]

if _gym.gymnasium is not None:
    for _id, _kwargs in (("Volley-v0", {}), ("VolleyScreen-v0", {"obs": "screen"})):
        if _id not in _gym.gymnasium.registry:
            _gym.gymnasium.register(id=_id, entry_point="volley.env:Env",
                                    vector_entry_point="volley.vector:VectorEnv", kwargs=_kwargs)
