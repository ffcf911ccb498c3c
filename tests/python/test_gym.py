# volley's environments as Gymnasium's own: the checker, the registry, the wrappers, rendering,
# seeding, sticky actions, the automatic serve, episodes of points, and the module without it.
import importlib.util
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

gym = pytest.importorskip("gymnasium")
from gymnasium.utils.env_checker import check_env  # noqa: E402

import volley  # noqa: E402

NOTHING, UP, DOWN, SERVE = range(4)
F = {name: i for i, name in enumerate(volley.STATE_FIELDS)}


def phase(obs):
    return volley.PHASES[int(obs[F["phase"]])]


def episode(env, seed, actions, **reset):
    """Copies of each step's observation and reward from a seeded reset, to the episode's end."""
    obs, _ = env.reset(seed=seed, **reset)
    out = [(obs.copy(), 0.0)]
    for a in actions:
        obs, reward, terminated, truncated, _ = env.step(a)
        out.append((obs.copy(), reward))
        if terminated or truncated:
            break
    return out


def same(a, b):
    return len(a) == len(b) and all(np.array_equal(x[0], y[0]) and x[1] == y[1]
                                    for x, y in zip(a, b))


@pytest.mark.parametrize("env_id", ["Volley-v0", "VolleyScreen-v0"])
def test_the_checker_passes_with_no_warning(env_id):
    env = gym.make(env_id, render_mode="rgb_array").unwrapped
    assert isinstance(env, gym.Env)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(env)
        check_env(gym.make(env_id, points_per_episode=2, noop_max=10, auto_serve=0).unwrapped)


@pytest.fixture
def no_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_make_and_make_vec_give_the_module_s_envs_with_their_options(no_warning):
    env = gym.make("VolleyScreen-v0", frame_skip=4, render_mode="rgb_array")
    assert isinstance(env.unwrapped, volley.Env) and env.unwrapped.frame_skip == 4
    assert env.observation_space.shape == (350, 640)
    assert env.metadata["render_fps"] == 250
    assert env.reset(seed=1)[0].shape == (350, 640)
    assert env.step(SERVE)[0].shape == (350, 640) and env.render().shape == (350, 640, 3)
    venv = gym.make_vec("Volley-v0", num_envs=3, noop_max=5)
    assert isinstance(venv, volley.VectorEnv) and isinstance(venv, gym.vector.VectorEnv)
    assert venv.num_envs == 3 and venv.action_space == gym.spaces.MultiDiscrete([4, 4, 4])
    assert venv.metadata["autoreset_mode"] == gym.vector.AutoresetMode.NEXT_STEP
    obs, info = venv.reset(seed=7)
    assert obs.shape == (3, len(volley.STATE_FIELDS)) and list(info["phase"]) == ["serve"] * 3
    assert venv.action_space.sample() in venv.action_space


def test_spaces_are_gymnasium_s_and_describe_the_actions():
    env = volley.Env()
    assert env.action_space == gym.spaces.Discrete(4)
    assert env.get_action_meanings() == ["NOOP", "UP", "DOWN", "SERVE"]
    assert isinstance(env.observation_space, gym.spaces.Box)
    obs, _ = env.reset(seed=0)
    assert obs in env.observation_space
    assert obs.astype(np.float64) not in env.observation_space


def test_the_palette_and_the_rendered_picture():
    hexes = ["000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
             "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF"]
    assert volley.PALETTE.shape == (16, 3) and volley.PALETTE.dtype == np.uint8
    assert [bytes(c).hex().upper() for c in volley.PALETTE] == hexes
    screen, native, tall = (volley.Env(obs=o, render_mode="rgb_array", render_aspect=a)
                            for o, a in (("screen", "native"), ("state", "native"),
                                         ("state", "4:3")))
    for env in (screen, native, tall):
        env.reset(seed=5)
        for a in [SERVE] + [UP] * 40:
            env.step(a)
    obs = screen.step(NOTHING)[0]
    native.step(NOTHING), tall.step(NOTHING)
    picture, stretched = native.render(), tall.render()
    assert picture.shape == (350, 640, 3) and picture.dtype == np.uint8
    assert np.array_equal(picture, volley.PALETTE[obs])
    assert len(np.unique(obs)) > 1
    assert stretched.shape == (480, 640, 3)
    assert np.array_equal(stretched, picture[(np.arange(480) * 350) // 480])
    assert volley.Env().render() is None


def test_the_wrappers_take_it():
    env = gym.wrappers.RecordEpisodeStatistics(volley.Env(repeat_action_probability=0.0))
    env = gym.wrappers.FrameStackObservation(env, 4)
    obs, _ = env.reset(seed=1)
    assert obs.shape == (4, len(volley.STATE_FIELDS))
    steps = 0
    while True:
        obs, reward, terminated, truncated, info = env.step(SERVE if steps == 0 else UP)
        steps += 1
        if terminated or truncated:
            break
    assert reward == -1 and info["episode"]["r"] == -1 and info["episode"]["l"] == steps


def test_record_video_writes_the_episode(tmp_path):
    if importlib.util.find_spec("moviepy") is None:
        pytest.skip("moviepy is not installed (RenderCollection's test below stands in)")
    # 25 pictures a second of game time.
    env = volley.Env(render_mode="rgb_array", auto_serve=0, frame_skip=40, max_episode_steps=30)
    assert env.metadata["render_fps"] == 25
    env = gym.wrappers.RecordVideo(env, str(tmp_path / "videos"), episode_trigger=lambda e: True)
    env.reset(seed=0)
    while not any(env.step(UP)[2:4]):
        pass
    env.close()
    videos = list((tmp_path / "videos").glob("*.mp4"))
    assert len(videos) == 1 and videos[0].stat().st_size > 1000
    import imageio_ffmpeg
    reader = imageio_ffmpeg.read_frames(str(videos[0]))
    meta = next(reader)
    reader.close()
    frames, _ = imageio_ffmpeg.count_frames_and_secs(str(videos[0]))
    # 31 pictures (moviepy 1.0.3 writes the last one twice).
    assert meta["size"] == (640, 350) and meta["fps"] == 25 and frames in (31, 32)


def test_render_collection_gathers_an_episode_s_pictures():
    env = gym.wrappers.RenderCollection(volley.Env(obs="screen", render_mode="rgb_array",
                                                   max_episode_steps=20))
    obs, _ = env.reset(seed=0)
    screens = [obs.copy()]
    for _ in range(20):
        screens.append(env.step(UP)[0].copy())
    pictures = env.render()
    assert len(pictures) == 21
    assert all(np.array_equal(p, volley.PALETTE[s]) for p, s in zip(pictures, screens))


def test_seeds_give_their_own_episodes_and_no_seed_fresh_ones():
    rng = np.random.default_rng(3)
    actions = [SERVE] + list(rng.integers(0, 4, 4000))
    options = dict(noop_max=30, frame_skip=2)
    runs = {s: episode(volley.Env(**options), s, actions) for s in (1, 2, 8_640_001)}
    assert same(runs[1], episode(volley.Env(**options), 1, actions))
    # Seeds a day of hundredths apart once gave one game.
    assert not same(runs[1], runs[8_640_001]) and not same(runs[1], runs[2])
    times = {volley.Env().reset()[1]["time"] for _ in range(8)}
    assert len(times) == 8
    env = volley.Env()
    env.reset(seed=11)
    assert env.np_random_seed == 11
    # An unseeded reset goes on with the generator: the next game differs from the first.
    _, info = env.reset()
    assert info["time"] != volley.Env().reset(seed=11)[1]["time"]


def sticky_share(p, steps=12_000):
    """How often a read took the last read's move instead of the other one asked for."""
    env = volley.Env(repeat_action_probability=p, auto_serve=0, max_episode_steps=None)
    obs, _ = env.reset(seed=int(p * 100))
    prev_rally, last_move, asked = False, None, 0
    repeated = counted = 0
    for t in range(steps):
        asked = UP if t % 2 else DOWN
        obs, _, terminated, truncated, _ = env.step(asked)
        rally = phase(obs) == "rally"
        # last_move's codes, 1 up and 2 down, are the actions' numbers.
        if rally and prev_rally and last_move in (1.0, 2.0) and last_move != asked:
            counted += 1
            repeated += obs[F["last_move"]] == last_move
        prev_rally, last_move = rally, obs[F["last_move"]] if rally else None
        if terminated or truncated:
            obs, _ = env.reset()
            prev_rally, last_move = False, None
    return (repeated / counted if counted else None), counted


@pytest.mark.parametrize("p,tolerance", [(0.0, 0), (0.25, 0.025), (0.6, 0.03), (1.0, 0)])
def test_sticky_actions_repeat_the_last_read_s_action_with_their_probability(p, tolerance):
    share, counted = sticky_share(p)
    if p == 1.0:
        assert counted == 0  # the first read's nothing sticks for ever: no move at all
        return
    assert counted > 3000
    assert abs(share - p) <= tolerance, share


@pytest.mark.parametrize("auto_serve,frame_skip,served_at", [
    (0, 1, 1), (1, 1, 2), (50, 1, 51), (10, 4, 3), (None, 8, None)])
def test_the_automatic_serve_ends_the_stall(auto_serve, frame_skip, served_at):
    env = volley.Env(auto_serve=auto_serve, frame_skip=frame_skip, repeat_action_probability=0)
    obs, _ = env.reset(seed=4)
    for step in range(1, 301):
        obs = env.step(NOTHING)[0]
        if phase(obs) != "serve":
            break
    assert (step if phase(obs) == "rally" else None) == served_at


def test_the_automatic_serve_counts_each_serve_afresh_and_leaves_an_agent_s_serve_alone():
    env = volley.Env(auto_serve=20, repeat_action_probability=0, points_per_episode=2)
    obs, _ = env.reset(seed=2)
    obs = env.step(UP)[0]  # the slope, then the agent's own serve
    assert phase(obs) == "serve" and phase(env.step(SERVE)[0]) == "rally"
    point = rally = None
    for step in range(20_000):
        obs, reward, terminated, _, _ = env.step(UP)  # out of the ball's way: the computer's
        if reward and point is None:
            point = step  # the game waits at the next serve
        elif point is not None and rally is None and phase(obs) != "serve":
            rally = step
        if terminated:
            break
    assert rally - point == 21


def test_an_episode_lasts_its_points_and_the_game_goes_on_between_them():
    env = gym.wrappers.RecordEpisodeStatistics(
        volley.Env(points_per_episode=3, auto_serve=0, repeat_action_probability=0))
    obs, _ = env.reset(seed=9)
    ends = []
    for step in range(1, 50_000):
        obs, reward, terminated, truncated, info = env.step(UP)
        if reward:
            ends.append((reward, terminated, info["score"], info["phase"]))
        if terminated or truncated:
            break
    assert ends == [(-1, False, (0, 1), "serve"), (-1, False, (0, 2), "serve"),
                    (-1, True, (0, 3), "computer_scores")]
    assert info["episode"]["r"] == -3 and info["episode"]["l"] == step
    _, info = env.reset()
    assert info["score"] == (0, 3)  # the next episode goes on with the game


def test_no_op_starts_vary_the_start_within_their_bound():
    starts = set()
    for seed in range(40):
        env = volley.Env(noop_max=5, auto_serve=0)
        obs, _ = env.reset(seed=seed)
        starts.add(round(float(obs[F["ball_x"]]), 1))
    # The serve, then 0 to 4 rally frames of 0.2 columns each (the first no-op serves).
    assert starts == {25.0, 25.2, 25.4, 25.6, 25.8}


def test_the_module_works_without_gymnasium():
    code = r"""
import sys
sys.modules["gymnasium"] = None
import numpy as np
import volley
env = volley.Env()
obs, info = env.reset(seed=3)
assert obs in env.observation_space and 3 in env.action_space
assert "x" not in env.observation_space and obs.astype(np.float64) not in env.observation_space
assert obs[:5] not in env.observation_space and 4 not in env.action_space
assert 1.5 not in env.action_space and "x" not in env.action_space
assert env.action_space.sample() in env.action_space
venv = volley.VectorEnv(2)
vobs, _ = venv.reset(seed=3)
assert np.array([3, 0]) in venv.action_space and np.array([3, 4]) not in venv.action_space
assert venv.action_space.sample() in venv.action_space and vobs in venv.observation_space
print(repr(obs.tolist()), repr(vobs[0].tolist()), env.np_random_seed)
"""
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=60, env=os.environ)
    assert run.returncode == 0, run.stderr
    obs, _ = volley.Env().reset(seed=3)
    assert run.stdout.strip() == f"{obs.tolist()!r} {obs.tolist()!r} 3"


def test_every_state_field_is_documented_with_its_unit_or_codes():
    lines = [line.split() for line in volley.__doc__.splitlines()]
    documented = [word.rstrip(",") for line in lines for word in line[:2]
                  if word.rstrip(",") in volley.STATE_FIELDS]
    assert sorted(set(documented)) == sorted(volley.STATE_FIELDS)
