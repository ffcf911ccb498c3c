# The training example in short: PPO trains, the curve is drawn, the agent is played; and the
# serving wrapper never hands a learner the serve.
import pathlib
import sys

import numpy as np
import pytest

pytest.importorskip("stable_baselines3", reason="Stable-Baselines3 is not installed")

# The example as a module of its own: its folder is no package.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import train_ppo  # noqa: E402


def test_a_short_run_trains_draws_its_curve_and_plays(tmp_path):
    curve = tmp_path / "curve.png"
    report = train_ppo.main(["--frames", "16000", "--envs", "2", "--n-steps", "64", "--threads",
                             "1", "--max-steps", "300", "--eval-points", "6", "--play-envs",
                             "3", "--curve", str(curve)])
    assert report["trained"]["frames"] >= 16000
    for played in (report["played"], report["played greedy"], report["random actions"]):
        assert played["won"] + played["lost"] + played["cut short"] == 6
        assert 0 < played["frames per point"] <= 4 * 300
    assert curve.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("frame_skip", [1, 4])
def test_the_learner_never_sees_the_serve(frame_skip):
    env = train_ppo.AutoServe(train_ppo.make_env(frame_skip=frame_skip, max_steps=100_000))
    phase = list(train_ppo.volley.STATE_FIELDS).index("phase")
    serve = train_ppo.volley.PHASES.index("serve")
    rng = np.random.default_rng(1)
    obs, info = env.reset(seed=2)
    points = 0
    while points < 3:
        assert info["phase"] != "serve" and obs[phase] != serve
        obs, reward, terminated, truncated, info = env.step(int(rng.integers(4)))
        if terminated or truncated:
            assert reward in (-1, 1)
            points += 1
            obs, info = env.reset()
