"""volley.Env: one game as a Gymnasium environment (a gymnasium.Env when Gymnasium is installed)."""
from . import _gym, _options
from ._options import ACTION_MEANINGS, AUTO_SERVE_READS, FRAMES_PER_SECOND
from ._volley import _Env


class Env(_gym.EnvBase):
    """One game as an environment: reset(seed=None, options=None) -> (obs, info),
    step(action) -> (obs, reward, terminated, truncated, info).

    Actions: 0 nothing, 1 up (q), 2 down (a), 3 serve (space); get_action_meanings() names them.
    At the serve, up and down also choose the ball's slope and only serve starts the rally; in
    the rally, serve does nothing.

    Options, each with its default:
      obs="state": the state vector (float32, STATE_FIELDS within STATE_LOW and STATE_HIGH), or
        "screen": the (350, 640) uint8 palette indices.
      frame_skip=1: reads of the keyboard an action is held for (a step stops early at a point).
      max_episode_steps=100_000: steps after which an episode is truncated (None: no bound).
      repeat_action_probability=0.25: at each read, the chance that the last read's action is
        taken again instead of the one given (sticky actions, as the emulated-console
        environments have them in their v5).
      noop_max=0: an episode starts with 0 to noop_max reads (uniform) with no key pressed, at
        most 1000. At a serve they only wait there (and count towards auto_serve); with
        auto_serve=0 the serve comes first and they are rally frames.
      auto_serve=1000: reads at a serve after which the env serves for the agent (0: at the
        serve's first read; None: never, and an agent may wait at the serve for ever).
      points_per_episode=1: the points an episode lasts; each point gives +1 (the player's) or
        -1 (the computer's), and between the points of one episode the env gets through the
        game's pause to the next serve by itself.
      render_mode=None or "rgb_array": render() gives the screen in the PC palette, (350, 640, 3)
        uint8, or with render_aspect="4:3" (480, 640, 3), rows repeated to the nearest.
      max_steps: the older name of max_episode_steps, still taken.
      copy_obs=True: each step, reset and restore returns a fresh array, which a rollout buffer
        may keep; False writes every observation into the env's one buffer instead, overwritten
        by the next call, for callers that copy it themselves.

    Episodes and games: reset() after an episode that ended at its last point goes on with the
    same game, through its pause, to the next serve (the computer serves after its point); a new
    game starts at the first reset, at reset(seed=...), and after an episode that was truncated
    or not finished. info holds the phase the game waits in and the game's score (player,
    computer) so far; a reset's info also the game's time of day.

    Seeds, as Gymnasium has them: reset(seed=s) makes np_random anew from s, and unseeded, the
    first reset makes it from fresh entropy. np_random seeds the env's own generator, which draws
    each new game's time of day, the sticky actions and the no-op starts: the same seed, options
    and actions give the same episodes, and different seeds different ones. The game's own dice
    (the computer's moves) are seeded by its time of day alone, so they have only that time's
    variety: 8,640,000 hundredths of a day.

    save() and restore(snapshot) take and put back the whole environment, its game and generator
    included; a snapshot restores into the env it came from while that env plays the same game
    (a new game since, or another env, refuses it with VolleyError). Calls from several threads
    run one at a time, each with the interpreter's lock let go (but for a state step of at most 8
    reads, shorter than letting it go would take, when no other thread is in the env).
    """

    metadata = {"render_modes": ["rgb_array"], "render_fps": FRAMES_PER_SECOND}

    def __init__(self, obs="state", frame_skip=1, max_episode_steps=100_000,
                 repeat_action_probability=0.25, noop_max=0, auto_serve=AUTO_SERVE_READS,
                 points_per_episode=1, render_mode=None, render_aspect="native",
                 max_steps=_options.UNSET, *, copy_obs=True):
        _options.check_render(render_mode, render_aspect)
        steps = _options.episode_steps(max_episode_steps, max_steps)
        self._core = _Env(_options.env_options(obs, frame_skip, steps, repeat_action_probability,
                                               noop_max, auto_serve, points_per_episode),
                          copy_obs=copy_obs)
        # The extension's own step: neither a Python frame nor pybind11's dispatch between the
        # agent and the game.
        self.step = self._core.step_function()
        self.obs = obs
        self.frame_skip = frame_skip
        self.render_mode = render_mode
        self.render_aspect = render_aspect
        self.metadata = dict(self.metadata, render_fps=FRAMES_PER_SECOND / frame_skip)
        self.action_space = _gym.Discrete(len(ACTION_MEANINGS))
        self.observation_space = _options.observation_space(obs)
        self._seeded = False

    def reset(self, *, seed=None, options=None):
        if options is not None and not isinstance(options, dict):
            raise TypeError("options is a dict or None")
        if options:
            raise ValueError(f"Env.reset takes no options, not {sorted(options)}")
        _gym.check_seed(seed)
        if seed is not None:
            seed = int(seed)  # numpy's ints too, which Gymnasium's seeding refuses
        super().reset(seed=seed)
        if seed is not None or not self._seeded:
            self._core.seed(_options.key_of(self.np_random))
            self._seeded = True
        return self._core.reset()

    def step(self, action):  # replaced in __init__ by the extension's, which does the same
        return self._core.step(action)

    def render(self):
        if self.render_mode != "rgb_array":
            return None
        return _options.paint(self._core.screen(), self.render_aspect)

    def get_action_meanings(self):
        return list(ACTION_MEANINGS)

    def save(self):
        return self._core.save()

    def restore(self, snapshot):
        self._seeded = True
        return self._core.restore(snapshot)

    @property
    def copy_obs(self):
        return self._core.copy_obs

    @property
    def phase(self):
        return self._core.phase

    @property
    def time_of_day(self):
        return self._core.time_of_day

    @property
    def steps(self):
        return self._core.steps
