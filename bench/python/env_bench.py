#!/usr/bin/env python3
"""Frames a second through the Python module, side by side in one run: one Env stepped one frame
at a time, one Env with frame skip 4, VectorEnv over every core; and the C++ frame_bench figure
beside them as the limit. Random actions (precomputed) keep the games moving through serves,
rallies and points; a frame here is one read of the keyboard answered, which in the rally is one
rally frame.

Usage: env_bench.py [BUILD_DIR] [--seconds S]   (BUILD_DIR holds python/ and bench/frame_bench)
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--seconds", type=float, default=2.0)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
sys.path.insert(0, str(build / "python"))

import numpy as np  # noqa: E402

import volley  # noqa: E402

CORES = os.cpu_count() or 1


def single(frame_skip):
    env = volley.Env(frame_skip=frame_skip, max_steps=None)
    actions = [int(a) for a in np.random.default_rng(1).integers(0, 4, 1 << 16)]
    env.reset(seed=1)
    steps, start = 0, time.perf_counter()
    deadline = start + args.seconds
    while time.perf_counter() < deadline:
        for a in actions[:4096]:
            _, _, terminated, truncated, _ = env.step(a)
            if terminated or truncated:
                env.reset()
        steps += 4096
        actions = actions[4096:] + actions[:4096]
    return steps * frame_skip / (time.perf_counter() - start)


def vector(n, threads, frame_skip=1):
    env = volley.VectorEnv(n, frame_skip=frame_skip, max_steps=None, threads=threads)
    actions = np.random.default_rng(2).integers(0, 4, (256, n))
    env.reset(seed=1)
    steps, start = 0, time.perf_counter()
    deadline = start + args.seconds
    while time.perf_counter() < deadline:
        for row in actions:
            env.step(row)
        steps += len(actions)
    return n * steps * frame_skip / (time.perf_counter() - start)


def frame_bench():
    exe = build / "bench" / "frame_bench"
    if not exe.exists():
        return None
    out = subprocess.run([str(exe), "--benchmark_filter=rally_frame_of_the_game$",
                          "--benchmark_format=json", "--benchmark_min_time=1"],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]["items_per_second"]


rows = [
    ("Env, one frame a step", single(1)),
    ("Env, frame skip 4", single(4)),
]
for per_thread in (16, 64):
    n = CORES * per_thread
    rows.append((f"VectorEnv({n}), {CORES} threads, one frame a step", vector(n, CORES)))
limit = frame_bench()
if limit:
    rows.append(("C++ frame_bench, one core (the limit)", limit))
width = max(len(name) for name, _ in rows)
for name, rate in rows:
    print(f"{name:<{width}}  {rate:>14,.0f} frames/s")
