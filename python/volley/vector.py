"""volley.VectorEnv: n games stepped together on a pool of threads, as a gymnasium.vector.VectorEnv
when Gymnasium is installed."""
import numpy as np

from . import _gym, _options
from ._options import ACTION_MEANINGS, AUTO_SERVE_READS, FRAMES_PER_SECOND
from ._volley import PHASES, _VectorEnv

_PHASE_NAMES = np.array(PHASES, dtype=object)


class VectorEnv(_gym.VectorEnvBase):
    """num_envs environments stepped together on a pool of threads: step(actions) with an int
    array of shape (num_envs,) gives (obs, rewards, terminated, truncated, info), batched.

    It takes Env's options (each env has them all) and:
      threads=None: how many threads the pool has, the caller's included (None: one for each CPU
        the process may use, sched_getaffinity's; at most num_envs, and at most MAX_THREADS). A
        step takes as many of them as it finds fastest, by timing its steps: all on an idle
        machine, fewer beside busy processes.
      copy_obs=True: fresh arrays for obs (and final_obs) at each step, reset and restore;
        False reuses one buffer for obs, overwritten by the next call.
      autoreset_mode="NextStep" (gymnasium.vector.AutoresetMode.NEXT_STEP, Gymnasium's default)
        or "SameStep", as in Gymnasium 1.1 and later. Next step: an env whose episode ended is
        reset by the next step, whose action it ignores (reward 0, not terminated or truncated).
        Same step: it is reset in the step that ended it; obs holds the new episode's first
        observation, info["final_obs"] (an object array, None elsewhere) the last one, and
        info["final_info"] its info, both masked by "_final_obs" and "_final_info".
      stats_key="episode": at the step an episode ends, info["episode"] = {"r": return,
        "l": length in steps, "t": seconds since it started} and info["_episode"] marks the envs,
        as gymnasium.wrappers.vector.RecordEpisodeStatistics gives them (None: leave that to
        the wrapper, which refuses a key that is there already).
    info["phase"] holds each game's phase name (info["_phase"] all True).

    Seeds: reset(seed=s) gives env i the seed s + i, or a list gives one seed (or None) an env;
    env i's np_random is made from its seed as Env's is, so that env i plays exactly as an Env
    with its seed, options and actions. An env never seeded takes fresh entropy at its first
    reset. reset(options={"reset_mask": mask}) resets only the envs the bool array marks; the
    others keep their episode and their row of obs.

    save() gives every env's snapshot, restore(snapshots) puts them back and returns the
    observations. A VectorEnv made before os.fork() makes its threads anew in the child.
    """

    metadata = {"render_modes": ["rgb_array"], "render_fps": FRAMES_PER_SECOND,
                "autoreset_mode": _gym.AutoresetMode.NEXT_STEP}

    def __init__(self, num_envs, obs="state", frame_skip=1, max_episode_steps=100_000,
                 repeat_action_probability=0.25, noop_max=0, auto_serve=AUTO_SERVE_READS,
                 points_per_episode=1, threads=None, autoreset_mode="NextStep",
                 stats_key="episode", render_mode=None, render_aspect="native",
                 max_steps=_options.UNSET, *, copy_obs=True):
        _options.check_render(render_mode, render_aspect)
        mode = _gym.AutoresetMode(autoreset_mode)
        if mode == _gym.AutoresetMode.DISABLED:
            raise ValueError("autoreset_mode is NextStep or SameStep")
        n = _options._int("num_envs", num_envs)
        steps = _options.episode_steps(max_episode_steps, max_steps)
        options = _options.env_options(obs, frame_skip, steps, repeat_action_probability,
                                       noop_max, auto_serve, points_per_episode)
        if stats_key is not None and not isinstance(stats_key, str):
            raise TypeError(f"stats_key is a str or None, not {type(stats_key).__name__}")
        self._core = _VectorEnv(n, options, threads, mode.value, stats_key, copy_obs=copy_obs)
        # The extension's own step, which makes the whole info: neither a Python frame nor
        # pybind11's dispatch between the agent and the games.
        self.step = self._core.step_function()
        self.num_envs = n
        self.obs = obs
        self.render_mode = render_mode
        self.render_aspect = render_aspect
        self.autoreset_mode = mode
        self.metadata = dict(self.metadata, render_fps=FRAMES_PER_SECOND / frame_skip,
                             autoreset_mode=mode)
        self.single_action_space = _gym.Discrete(len(ACTION_MEANINGS))
        self.single_observation_space = _options.observation_space(obs)
        self.action_space = _gym.MultiDiscrete(np.full(n, len(ACTION_MEANINGS)))
        space = self.single_observation_space
        self.observation_space = _gym.Box(np.broadcast_to(space.low, (n,) + space.shape),
                                          np.broadcast_to(space.high, (n,) + space.shape),
                                          (n,) + space.shape, space.dtype)
        self._env_randoms = [None] * n
        self._all = np.ones(n, dtype=bool)
        self._all.setflags(write=False)

    def reset(self, *, seed=None, options=None):
        n = self.num_envs
        if seed is None or isinstance(seed, (int, np.integer)):
            _gym.check_seed(seed)
            seeds = [None] * n if seed is None else [int(seed) + i for i in range(n)]
        else:
            try:
                seeds = list(seed)
            except TypeError:
                raise TypeError("seed is an int, a list of one int or None an env, or None, not "
                                f"{type(seed).__name__}") from None
            if len(seeds) != n:
                raise ValueError(f"seed: one for each environment, {n}, not {len(seeds)}")
        if seed is not None and isinstance(seed, (int, np.integer)):
            self._np_random, self._np_random_seed = _gym.np_random(int(seed))
        options = dict(options or {})
        mask = options.pop("reset_mask", None)
        if options:
            raise ValueError(f"VectorEnv.reset takes only reset_mask, not {sorted(options)}")
        if mask is not None:
            if not isinstance(mask, np.ndarray) or mask.dtype != np.bool_ or mask.shape != (n,):
                raise ValueError(f"reset_mask is a bool array of shape ({n},)")
            if not mask.any():
                raise ValueError("reset_mask marks no environment")
        keys = [None] * n
        for i, s in enumerate(seeds):
            if mask is not None and not mask[i]:
                continue
            if s is not None or self._env_randoms[i] is None:
                self._env_randoms[i] = _gym.np_random(s)[0]
                keys[i] = _options.key_of(self._env_randoms[i])
        obs, phases = self._core.reset(keys, mask)
        marked = self._all if mask is None else mask.copy()
        return obs, {"phase": _PHASE_NAMES[phases], "_phase": marked}

    def step(self, actions):  # replaced in __init__ by the extension's, which does the same
        return self._core.step(actions)

    def render(self):
        if self.render_mode != "rgb_array":
            return None
        return tuple(_options.paint(self._core.screen(i), self.render_aspect)
                     for i in range(self.num_envs))

    def get_action_meanings(self):
        return list(ACTION_MEANINGS)

    def save(self):
        """Every env's EnvSnapshot, in order."""
        return self._core.save()

    def restore(self, snapshots):
        """Puts back the snapshots of save(), one an env; returns the observations."""
        return self._core.restore(snapshots)

    def scores(self):
        """Each game's points so far: rows of (player, computer)."""
        return self._core.scores()

    @property
    def stats_key(self):
        return self._core.stats_key

    @property
    def copy_obs(self):
        return self._core.copy_obs

    @property
    def threads(self):
        return self._core.threads

    @property
    def times_of_day(self):
        return self._core.times_of_day
