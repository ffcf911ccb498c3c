#!/usr/bin/env python3
"""Two builds' Python environments against each other in short turns, for a shared machine whose
load moves a single run's figure by a factor of two: each figure is measured in a fresh process
of one build for --seconds, then of the other, --turns times, alternating which goes first, and
the medians are printed side by side in millions of frames a second. Figures: one Env with fresh
observations and VectorEnv(n) with default threads, as env_bench.py measures them; --busy N runs
N busy processes (plain Python loops) beside every turn.

Usage: env_turns.py OLD_BUILD NEW_BUILD [--turns T] [--seconds S] [--busy N] [--sizes 1,15,...]
(each BUILD holds python/)
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys

MEASURE = r"""
import sys, time
import numpy as np
sys.path.insert(0, sys.argv[1])
import volley
n, seconds = int(sys.argv[2]), float(sys.argv[3])
if n == 0:
    env = volley.Env(max_episode_steps=None)
    actions = [int(a) for a in np.random.default_rng(1).integers(0, 4, 4096)]
    env.reset(seed=1)
    def chunk():
        for a in actions:
            _, _, terminated, truncated, _ = env.step(a)
            if terminated or truncated:
                env.reset()
        return len(actions)
else:
    env = volley.VectorEnv(n, max_episode_steps=None)
    actions = list(np.random.default_rng(2).integers(0, 4, (max(16, 4096 // n), n)).copy())
    env.reset(seed=1)
    def chunk():
        for row in actions:
            env.step(row)
        return n * len(actions)
chunk()  # the games' memory touched, the pool's threads started
frames, start = 0, time.perf_counter()
while time.perf_counter() < start + seconds:
    frames += chunk()
print(frames / (time.perf_counter() - start))
"""

parser = argparse.ArgumentParser()
parser.add_argument("old")
parser.add_argument("new")
parser.add_argument("--turns", type=int, default=5)
parser.add_argument("--seconds", type=float, default=0.5)
parser.add_argument("--busy", type=int, default=0)
parser.add_argument("--sizes", default="1,15,60,240,960")
args = parser.parse_args()
builds = [str(pathlib.Path(b).resolve() / "python") for b in (args.old, args.new)]


def rate(build, n):
    out = subprocess.run([sys.executable, "-c", MEASURE, build, str(n), str(args.seconds)],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


loop = ("import signal, sys\n"
        "signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))\n"
        "while True: pass")
busy = [subprocess.Popen([sys.executable, "-c", loop]) for _ in range(args.busy)]
try:
    load = os.getloadavg()[0]
    rows = []
    for n in [0] + [int(s) for s in args.sizes.split(",")]:
        runs = ([], [])
        for turn in range(args.turns):
            order = (0, 1) if turn % 2 == 0 else (1, 0)
            for which in order:
                runs[which].append(rate(builds[which], n))
        name = "Env, fresh observations" if n == 0 else f"VectorEnv({n}), default threads"
        rows.append((name, statistics.median(runs[0]), statistics.median(runs[1])))
finally:
    for p in busy:
        p.terminate()
    for p in busy:
        p.wait()
print(f"load average {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end; "
      f"{args.busy} busy processes beside; medians of {args.turns} turns of {args.seconds} s")
print(f"{'':<34}  {'old':>6}  {'new':>6}  new/old")
for name, old, new in rows:
    print(f"{name:<34}  {old / 1e6:>6.2f}  {new / 1e6:>6.2f}  {new / old:>6.2f}")
print("(millions of frames a second)")
