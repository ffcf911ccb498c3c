# `pip install <clone>` into a fresh virtual environment (no system packages: numpy, and the
# build's scikit-build-core and pybind11, come from the package index), then one step.
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
STEP = """
import volley
env = volley.Env()
obs, info = env.reset(seed=0)
obs, reward, terminated, truncated, info = env.step(3)
print(volley.__file__, obs.shape, info["phase"])
"""


def test_pip_install_from_a_clone_builds_a_module_that_steps(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", venv], check=True, timeout=120)
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "VIRTUAL_ENV", "PYTHONHOME")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    python = str(venv / "bin" / "python")
    install = subprocess.run([python, "-m", "pip", "install", "--disable-pip-version-check",
                              str(ROOT)], capture_output=True, text=True, env=env, timeout=400)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]
    step = subprocess.run([python, "-c", STEP], capture_output=True, text=True, env=env,
                          cwd=tmp_path, timeout=60)
    assert step.returncode == 0, step.stderr
    where, shape, phase = step.stdout.split(maxsplit=2)
    assert pathlib.Path(where).is_relative_to(venv)
    assert shape == "(11,)" and phase.strip() == "rally"
