# The example agent, in short: it wins points through the gap.
import os
import re
import subprocess
import sys


def test_the_follow_agent_wins_points(example):
    run = subprocess.run([sys.executable, str(example), "8"], capture_output=True, text=True,
                         timeout=120, env=os.environ)
    assert run.returncode == 0, run.stderr
    player, computer, unfinished = map(int, re.findall(r"\d+", run.stdout))
    assert player > 0 and player + computer + unfinished == 8
