# The module under test comes from the build folder's python/ (PYTHONPATH, set by ctest).
import os
import pathlib

import pytest


@pytest.fixture
def volley_sim():
    path = os.environ.get("VOLLEY_SIM")
    if not path:
        pytest.skip("VOLLEY_SIM names no volley-sim")
    return pathlib.Path(path)


@pytest.fixture
def example():
    return pathlib.Path(__file__).resolve().parents[2] / "examples" / "follow_agent.py"

