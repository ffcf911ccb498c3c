# volley.VectorEnv: n games on threads equal Gymnasium's own vector env over n single envs, in both
# autoreset modes, with reset masks, seeds and episode statistics.
import numpy as np
import pytest

import volley

gym = pytest.importorskip("gymnasium")


class FreshObs(gym.Wrapper):
    """Copies each observation: Gymnasium's vector env keeps them while the env steps on."""

    def reset(self, **kwargs):
        obs, info = self.env.reset(**kwargs)
        return obs.copy(), info

    def step(self, action):
        obs, *rest = self.env.step(action)
        return (obs.copy(), *rest)


def reference(n, mode, options):
    envs = gym.vector.SyncVectorEnv([lambda: FreshObs(volley.Env(**options))] * n,
                                    autoreset_mode=mode)
    return gym.wrappers.vector.RecordEpisodeStatistics(envs)


STATS = ("episode_returns", "episode_lengths", "episode_start_times", "prev_dones")
OPTIONS = dict(frame_skip=16, max_episode_steps=600, noop_max=20, points_per_episode=2,
               auto_serve=300)


@pytest.mark.parametrize("mode", [gym.vector.AutoresetMode.NEXT_STEP,
                                  gym.vector.AutoresetMode.SAME_STEP])
@pytest.mark.parametrize("n,threads", [(5, 2), (3, None)])
def test_the_vector_env_is_gymnasium_s_vector_env_of_single_envs(mode, n, threads):
    rng = np.random.default_rng(n)
    actions = rng.integers(0, 4, (2000, n))
    actions[:, 0] = 0  # env 0 waits at its serves for the automatic serve
    mine = volley.VectorEnv(n, threads=threads, autoreset_mode=mode, **OPTIONS)
    theirs = reference(n, mode, OPTIONS)
    assert mine.metadata["autoreset_mode"] == theirs.metadata["autoreset_mode"] == mode
    for seed in (100, [None] * n):
        obs, info = mine.reset(seed=seed)
        expected, e_info = theirs.reset(seed=seed)
        if seed is None or isinstance(seed, list):
            break
        assert np.array_equal(obs, expected) and list(info["phase"]) == list(e_info["phase"])
    ends = set()
    for t, row in enumerate(actions):
        if t == 700:  # envs 0 and 2 start again from new seeds, the others go on
            mask = np.zeros(n, dtype=bool)
            mask[[0, 2]] = True
            obs, info = mine.reset(seed=[7, None, 9] + [None] * (n - 3),
                                   options={"reset_mask": mask})
            # Gymnasium's vector env takes the mask out of the options before its statistics
            # wrapper reads them, and the wrapper then starts every env's count anew: the
            # others' counts are put back.
            kept = [getattr(theirs, k)[~mask].copy() for k in STATS]
            expected, e_info = theirs.reset(seed=[7, None, 9] + [None] * (n - 3),
                                            options={"reset_mask": mask.copy()})
            for k, values in zip(STATS, kept):
                getattr(theirs, k)[~mask] = values
            assert np.array_equal(obs, expected)
            assert np.array_equal(info["_phase"], mask)
            assert list(info["phase"][mask]) == list(e_info["phase"][mask])
            continue
        obs, rewards, terminated, truncated, info = mine.step(row)
        e_obs, e_rewards, e_term, e_trunc, e_info = theirs.step(row)
        assert np.array_equal(obs, e_obs), t
        assert np.array_equal(rewards, e_rewards)
        assert np.array_equal(terminated, e_term) and np.array_equal(truncated, e_trunc)
        assert list(info["phase"]) == list(e_info["phase"])
        ended = terminated | truncated
        if not ended.any():
            assert "episode" not in info and "final_obs" not in info
            continue
        assert np.array_equal(info["_episode"], e_info["_episode"])
        for key in ("r", "l"):
            assert np.array_equal(info["episode"][key], e_info["episode"][key]), key
        assert np.all(info["episode"]["t"][ended] >= 0)
        if mode == gym.vector.AutoresetMode.SAME_STEP:
            assert np.array_equal(info["_final_obs"], e_info["_final_obs"])
            for i in np.flatnonzero(ended):
                assert np.array_equal(info["final_obs"][i], e_info["final_obs"][i])
                assert info["final_info"]["phase"][i] == e_info["final_info"]["phase"][i]
            assert info["final_obs"][~ended].tolist() == [None] * int((~ended).sum())
        else:
            assert "final_obs" not in info and "final_observation" not in info
        ends |= {(r, bool(tr)) for r, tr in zip(rewards[ended], truncated[ended])}
    # Episodes that ended at their second point and episodes cut short both came by.
    assert (0.0, True) in ends and any(not tr for _, tr in ends)


def test_batched_arrays_and_spaces():
    env = volley.VectorEnv(4, obs="screen")
    obs, _ = env.reset()
    assert obs.shape == (4, 350, 640) and obs.dtype == np.uint8
    assert env.num_envs == 4 and env.observation_space.shape == (4, 350, 640)
    assert env.single_action_space.n == 4 and env.action_space.shape == (4,)
    assert isinstance(env.action_space, gym.spaces.MultiDiscrete)
    # Unseeded, each env takes fresh entropy: four games, never one.
    assert len(set(env.times_of_day)) == 4
    obs, rewards, terminated, truncated, _ = env.step(env.action_space.sample())
    assert rewards.dtype == np.float64 and terminated.dtype == truncated.dtype == np.bool_
    assert rewards.shape == terminated.shape == (4,)


def test_slot_i_plays_as_an_env_with_its_seed():
    options = dict(noop_max=10, frame_skip=3)
    venv = volley.VectorEnv(3, **options)
    obs, _ = venv.reset(seed=[5, 12_345, 8_640_005])
    env = volley.Env(**options)
    for i, seed in enumerate([5, 12_345, 8_640_005]):
        assert np.array_equal(env.reset(seed=seed)[0], obs[i])
    assert venv.times_of_day[0] != venv.times_of_day[2]


def test_its_info_takes_the_statistics_wrapper_when_its_own_are_off():
    venv = volley.VectorEnv(2, stats_key=None, auto_serve=0, max_episode_steps=5)
    wrapped = gym.wrappers.vector.RecordEpisodeStatistics(venv)
    wrapped.reset(seed=0)
    for _ in range(5):
        info = wrapped.step(np.array([1, 2]))[4]
    assert list(info["episode"]["l"]) == [5, 5]
    with pytest.raises(ValueError, match="episode"):
        own = gym.wrappers.vector.RecordEpisodeStatistics(
            volley.VectorEnv(2, auto_serve=0, max_episode_steps=5))
        own.reset(seed=0)
        for _ in range(5):
            own.step(np.array([1, 2]))


def test_refusals():
    with pytest.raises(ValueError):
        volley.VectorEnv(0)
    with pytest.raises(ValueError):
        volley.VectorEnv(2, threads=0)
    with pytest.raises(ValueError):
        volley.VectorEnv(2, autoreset_mode="Disabled")
    env = volley.VectorEnv(3, repeat_action_probability=0)
    with pytest.raises(volley.VolleyError):
        env.step([0, 0, 0])  # before any reset
    env.reset(seed=[1, 2, 3])
    before = env.step([3, 3, 3])[0].copy()
    for actions in ([0, 0], [[0, 0, 0]], [0, 4, 0], [-1, 0, 0]):
        with pytest.raises(ValueError):
            env.step(actions)
    with pytest.raises(TypeError):
        env.step([0.5, 1, 1])
    with pytest.raises(ValueError):
        env.reset(seed=[1, 2])
    for mask in ([True, False, True], np.zeros(3, dtype=bool), np.ones(2, dtype=bool),
                 np.ones(3, dtype=int)):
        with pytest.raises(ValueError, match="reset_mask"):
            env.reset(options={"reset_mask": mask})
    # A refused step or reset steps no env.
    assert np.array_equal(env.step([0, 0, 0])[0][:, 0], before[:, 0] + 0.2)
