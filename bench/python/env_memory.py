#!/usr/bin/env python3
"""An Env's resident memory over many points: its game keeps no record of reads, so what the
process holds should stay flat however long it plays. Random actions (precomputed, frame skip 16)
with the automatic serve play --points points of one game; the resident set is read from
/proc/self/statm after the first --warmup points and again at the end. Prints the growth and the
goal (at most 5 MB), and exits 1 past it.

Usage: env_memory.py [BUILD_DIR] [--points N] [--warmup N] [--frame-skip K]
(BUILD_DIR holds python/)
"""
import argparse
import os
import pathlib
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--points", type=int, default=20_000)
parser.add_argument("--warmup", type=int, default=100)
parser.add_argument("--frame-skip", type=int, default=16)
args = parser.parse_args()
sys.path.insert(0, str(pathlib.Path(args.build).resolve() / "python"))

import numpy as np  # noqa: E402

import volley  # noqa: E402

GOAL_MB = 5.0
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE / 2**20


env = volley.Env(frame_skip=args.frame_skip, max_episode_steps=None)
actions = [int(a) for a in np.random.default_rng(1).integers(0, 4, 4096)]
env.reset(seed=1)
points, steps, at_warmup = 0, 0, None
start = time.perf_counter()
while points < args.points:
    _, _, terminated, truncated, _ = env.step(actions[steps % len(actions)])
    steps += 1
    if terminated or truncated:
        points += 1
        if points == args.warmup:
            at_warmup = resident_mb()
        env.reset()  # the same game goes on to its next serve
seconds = time.perf_counter() - start
end = resident_mb()
score = env.step(0)[4]["score"]
growth = end - (at_warmup if at_warmup is not None else end)
print(f"{points} points ({score[0]} to {score[1]}), {steps * args.frame_skip:,} reads in "
      f"{seconds:.1f} s; resident {at_warmup:.1f} MB after {args.warmup} points, {end:.1f} MB "
      f"after {points}: growth {growth:.2f} MB (goal: at most {GOAL_MB:.0f} MB)")
sys.exit(0 if growth <= GOAL_MB else 1)
