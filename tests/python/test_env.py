# volley.Env: episodes of points, rewards, truncation, frame skip, seeds, snapshots, refusals.
import json
import runpy
import subprocess

import numpy as np
import pytest

import volley

NOTHING, UP, DOWN, SERVE = range(4)
# The game as the keys give it: no sticky actions, no serve made for the agent.
EXACT = dict(repeat_action_probability=0.0, auto_serve=None)


def play(env, actions):
    """Steps the actions until the episode ends; copies of what came back."""
    out = []
    for a in actions:
        obs, reward, terminated, truncated, info = env.step(a)
        out.append((obs.copy(), reward, terminated, truncated, info))
        if terminated or truncated:
            break
    return out


def lose(env):
    """Serves level and steps out of the ball's way: the computer's point."""
    return play(env, [SERVE] + [UP] * 5 + [NOTHING] * 10_000)


def test_reset_waits_at_the_serve_of_a_game_at_its_time_of_day():
    env = volley.Env(obs="screen", **EXACT)
    obs, info = env.reset(seed=123456)
    assert obs.dtype == np.uint8 and info["phase"] == "serve"
    assert np.array_equal(obs, volley.Game(info["time"]).screen())
    env = volley.Env()
    obs, info = env.reset(seed=123456)
    assert obs.dtype == np.float32 and obs.shape == (len(volley.STATE_FIELDS),)
    assert volley.PHASES[int(obs[-1])] == "serve"
    assert env.observation_space.contains(obs)


def test_the_computer_s_point_gives_minus_one_and_ends_the_episode():
    env = volley.Env(**EXACT)
    env.reset(seed=1)
    steps = lose(env)
    *rally, last = steps
    assert [r[1] for r in rally] == [0] * len(rally) and not any(r[2] or r[3] for r in rally)
    assert last[1:4] == (-1, True, False)
    assert last[4]["phase"] == "computer_scores" and last[4]["score"] == (0, 1)
    with pytest.raises(volley.VolleyError):
        env.step(NOTHING)


def test_the_player_s_point_gives_plus_one(example):
    act = runpy.run_path(example)["act"]  # the example's own agent, not its main
    env, aim = volley.Env(**EXACT), {}
    obs, _ = env.reset(seed=0)
    rewards = []
    for _ in range(3):
        while True:
            obs, reward, terminated, truncated, info = env.step(act(obs, aim))
            if terminated or truncated:
                break
            assert reward == 0
        rewards.append((reward, terminated, info["phase"]))
        obs, _ = env.reset()
    assert rewards == [(1, True, "player_scores")] * 3
    assert info["score"] == (3, 0)


def test_reset_after_a_point_goes_on_with_the_game_to_its_next_serve():
    env = volley.Env(**EXACT)
    _, first = env.reset(seed=5)
    lose(env)
    obs, info = env.reset()
    assert info["phase"] == "serve" and info["time"] == first["time"] and info["score"] == (0, 1)
    # The computer serves from its own paddle after its point.
    state = dict(zip(volley.STATE_FIELDS, obs))
    assert state["ball_x"] > 600
    assert lose(env)[-1][4]["score"] == (0, 2)


def test_max_episode_steps_truncates_and_the_next_reset_starts_a_new_game():
    env = volley.Env(max_episode_steps=10, **EXACT)
    _, first = env.reset(seed=3)
    steps = play(env, [SERVE] + [NOTHING] * 20)
    assert len(steps) == 10
    assert steps[-1][1:4] == (0, False, True)
    obs, info = env.reset()
    assert info["time"] != first["time"] and info["score"] == (0, 0)
    # The next game comes from the seed too.
    again = volley.Env(max_episode_steps=10, **EXACT)
    again.reset(seed=3)
    play(again, [SERVE] + [NOTHING] * 20)
    assert again.reset()[1]["time"] == info["time"]
    # max_steps, the older name, still counts; None is no bound under either.
    for options in (dict(max_steps=10), dict(max_steps=None, max_episode_steps=10),
                    dict(max_episode_steps=None)):
        env = volley.Env(**options, **EXACT)
        env.reset(seed=3)
        assert len(play(env, [SERVE] + [NOTHING] * 20)) == (10 if options.get("max_steps") else 21)


def test_same_seed_and_actions_give_the_same_observations():
    rng = np.random.default_rng(0)
    actions = [SERVE] + list(rng.integers(0, 3, 3000))
    runs = []
    for seed in (42, 42, 43):
        env = volley.Env(frame_skip=2, **EXACT)
        env.reset(seed=seed)
        runs.append(np.array([s[0] for s in play(env, actions)]))
    assert np.array_equal(runs[0], runs[1])
    assert runs[0].shape != runs[2].shape or not np.array_equal(runs[0], runs[2])


def test_frame_skip_holds_an_action_for_k_reads_and_stops_at_a_point():
    actions = [SERVE, UP, NOTHING, DOWN, DOWN] + [UP] * 3 + [NOTHING] * 5000
    skip, single = volley.Env(frame_skip=4, **EXACT), volley.Env(**EXACT)
    skip.reset(seed=9), single.reset(seed=9)
    skipped = play(skip, actions)
    held = play(single, [a for a in actions for _ in range(4)])
    # Every fourth single step is a skipped one, up to the point, which ends both at once.
    expected = [h[0] for h in held[3::4]] + ([held[-1][0]] if len(held) % 4 else [])
    assert np.array_equal(np.array([s[0] for s in skipped]), np.array(expected))
    assert skipped[-1][1:3] == held[-1][1:3] == (-1, True)


def test_screen_observations_are_the_game_s_screen():
    env = volley.Env(obs="screen", **EXACT)
    obs, info = env.reset(seed=77)
    assert obs.shape == (350, 640) and obs.dtype == np.uint8
    assert env.observation_space.shape == (350, 640)
    game = volley.Game(info["time"])
    keys = {NOTHING: b"", UP: b"q", DOWN: b"a", SERVE: b" "}
    for a in [SERVE, UP, UP] + [NOTHING] * 100:
        obs, *_ = env.step(a)
        game.step(keys[a])
    assert np.array_equal(obs, game.screen())


def test_save_and_restore_branch_and_come_back():
    env = volley.Env(noop_max=30)  # sticky actions: the env's generator is in the snapshot
    env.reset(seed=11)
    play(env, [SERVE] + [DOWN] * 30)
    snap = env.save()
    branch = [UP, NOTHING] * 400
    first = play(env, branch)
    play(env, [DOWN] * 100)  # another way from there
    env.restore(snap)
    again = play(env, branch)
    assert len(first) == len(again)
    assert all(np.array_equal(a[0], b[0]) and a[1:4] == b[1:4] for a, b in zip(first, again))


def test_a_snapshot_goes_back_only_into_the_game_it_came_from():
    # An env's game keeps no record of reads to replay into another game.
    env = volley.Env()
    env.reset(seed=3)
    snap = env.save()
    before = env.step(NOTHING)[0]
    fresh, started = volley.Env(), volley.Env()
    started.reset(seed=3)
    for other in (fresh, started):
        with pytest.raises(volley.VolleyError, match="environment it came from"):
            other.restore(snap)
    assert np.array_equal(started.step(NOTHING)[0], before)  # the refusal changed nothing
    env.reset(seed=4)  # a new game
    with pytest.raises(volley.VolleyError, match="same game"):
        env.restore(snap)


def test_the_state_vector_is_the_trace_s_frame_and_phase_within_its_bounds(tmp_path, volley_sim):
    """An episode's observations against the trace volley-sim writes for the same game."""
    env = volley.Env(**EXACT)
    obs, info = env.reset(seed=2024)
    game = volley.Game(info["time"])
    keys = {NOTHING: b"", UP: b"q", DOWN: b"a", SERVE: b" "}
    rng = np.random.default_rng(7)
    seen = []  # the observation after each step that ended a rally frame
    for a in [SERVE] + list(rng.integers(0, 4, 20_000)):
        obs, _, terminated, truncated, _ = env.step(a)
        assert env.observation_space.contains(obs), obs
        if game.step(keys[a]).frames:
            seen.append(obs.copy())
            assert list(game.state())[:len(obs) - 1] == list(volley.STATE_FIELDS[:-1])
        if terminated or truncated:
            break
    assert terminated
    path = tmp_path / "episode.vrp"
    game.save_replay(path)
    trace = tmp_path / "episode.jsonl"
    subprocess.run([str(volley_sim), "--replay", str(path), "--trace", str(trace), "--quiet"],
                   check=True, timeout=60)
    frames, phase_after = [], []  # each frame's fields, and the phase the game then waited in
    for line in trace.read_text().splitlines():
        event = json.loads(line)  # keys in the trace's order
        if event["ev"] == "frame":
            frames.append(event)
            phase_after.append(phase_after[-1] if phase_after else "rally")
        elif event["ev"] == "phase" and frames:
            phase_after[-1] = event["name"]
    assert len(frames) == len(seen) > 100
    names = volley.STATE_FIELDS[:-1]
    for frame, phase, o in zip(frames, phase_after, seen):
        assert tuple(frame)[3:-1] == names  # after ev, n and key; before the outcome
        assert [np.float32(frame[n]) for n in names] == list(o[:-1])
        assert volley.PHASES[int(o[-1])] == phase
    assert phase_after[-1] in ("player_scores", "computer_scores")


def test_spaces_describe_the_actions_and_observations():
    env = volley.Env()
    assert env.action_space.n == 4
    assert {env.action_space.sample() for _ in range(200)} == {0, 1, 2, 3}
    space = env.observation_space
    assert space.shape == (11,) and space.dtype == np.float32
    assert space.sample().shape == (11,) and space.contains(space.sample())


@pytest.mark.parametrize("error,options", [
    (ValueError, dict(obs="pixels")),
    (TypeError, dict(obs=1)),
    (ValueError, dict(frame_skip=0)),
    (TypeError, dict(frame_skip=1.5)),
    (ValueError, dict(max_episode_steps=-1)),
    (ValueError, dict(repeat_action_probability=1.5)),
    (ValueError, dict(repeat_action_probability=float("nan"))),
    (TypeError, dict(repeat_action_probability="often")),
    (ValueError, dict(noop_max=-1)),
    (ValueError, dict(noop_max=volley.NOOP_MAX_LIMIT + 1)),
    (ValueError, dict(auto_serve=-1)),
    (ValueError, dict(points_per_episode=0)),
    (ValueError, dict(render_mode="human")),
    (ValueError, dict(render_aspect="16:9")),
])
def test_options_out_of_range_are_refused_by_name(error, options):
    with pytest.raises(error, match=list(options)[0]):
        volley.Env(**options)


def test_refusals():
    env = volley.Env()
    with pytest.raises(volley.VolleyError):
        env.step(NOTHING)  # before any reset
    env.reset()
    for action in (4, -1):
        with pytest.raises(ValueError):
            env.step(action)
    with pytest.raises(TypeError):
        env.step(1.5)
    with pytest.raises(ValueError):
        env.reset(seed=-1)
    with pytest.raises(ValueError):
        env.reset(options={"reset_mask": True})
