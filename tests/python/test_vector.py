# volley.VectorEnv: n games stepped on threads equal n single envs, auto-reset in the same step.
import numpy as np
import pytest

import volley


def singles_like(n, seed, actions, **options):
    """What n single envs give for the action rows, reset as the vector env resets them."""
    envs = [volley.Env(**options) for _ in range(n)]
    obs = np.array([e.reset(seed=seed + i)[0].copy() for i, e in enumerate(envs)])
    out = []
    for row in actions:
        step_obs, finals = [], {}
        rewards, terminated, truncated = [], [], []
        for i, (env, a) in enumerate(zip(envs, row)):
            o, r, term, trunc, _ = env.step(int(a))
            if term or trunc:
                finals[i] = o.copy()
                o, _ = env.reset()
            step_obs.append(o.copy())
            rewards.append(r), terminated.append(term), truncated.append(trunc)
        out.append((np.array(step_obs), np.array(rewards), np.array(terminated),
                    np.array(truncated), finals))
    return obs, out


@pytest.mark.parametrize("n,threads", [(5, 2), (3, None)])
def test_the_vector_env_equals_n_single_envs(n, threads):
    options = dict(frame_skip=8, max_steps=900)
    rng = np.random.default_rng(n)
    # Random play serves soon and loses points; env 0 first waits at its serve to the bound.
    actions = rng.integers(0, 4, (2000, n))
    actions[:1000, 0] = 0
    first, expected = singles_like(n, 100, actions, **options)
    env = volley.VectorEnv(n, threads=threads, **options)
    obs, _ = env.reset(seed=100)
    assert np.array_equal(obs, first)
    ends = set()
    for row, (e_obs, e_rewards, e_term, e_trunc, finals) in zip(actions, expected):
        obs, rewards, terminated, truncated, info = env.step(row)
        assert np.array_equal(obs, e_obs)
        assert np.array_equal(rewards, e_rewards)
        assert np.array_equal(terminated, e_term) and np.array_equal(truncated, e_trunc)
        if finals:
            mask = info["_final_observation"]
            assert sorted(np.flatnonzero(mask)) == sorted(finals)
            for i, o in finals.items():
                assert np.array_equal(info["final_observation"][i], o)
            ends |= {(r, t) for r, t in zip(rewards[mask], truncated[mask])}
        else:
            assert "final_observation" not in info
    assert (-1.0, False) in ends and (0.0, True) in ends


def test_batched_arrays_and_spaces():
    env = volley.VectorEnv(4, obs="screen")
    obs, _ = env.reset()
    assert obs.shape == (4, 350, 640) and obs.dtype == np.uint8
    assert env.num_envs == 4 and env.observation_space.shape == (4, 350, 640)
    assert env.single_action_space.n == 4 and env.action_space.shape == (4,)
    # The first reset without a seed gives env i seed i: four games, never one.
    obs, rewards, terminated, truncated, _ = env.step(env.action_space.sample())
    assert rewards.dtype == np.float64 and terminated.dtype == truncated.dtype == np.bool_
    assert rewards.shape == terminated.shape == (4,)


def test_refusals():
    with pytest.raises(ValueError):
        volley.VectorEnv(0)
    with pytest.raises(ValueError):
        volley.VectorEnv(2, threads=0)
    env = volley.VectorEnv(3)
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
    # A refused step steps no env.
    assert np.array_equal(env.step([0, 0, 0])[0][:, 0], before[:, 0] + 0.2)
