#!/usr/bin/env python3
"""Frames a second through the Python module, side by side in one run, first on the machine as it
is, then with as many busy processes beside it as the process may use CPUs (plain Python loops
that this script starts and stops): one Env stepped one frame at a time with fresh observations
(and with copy_obs=False), one Env with frame skip 4, and VectorEnv(n) with its default threads
for n in 1, 15, 60, 240 and 960; the C++ frame_bench figure beside them as the limit. Random
actions (precomputed) keep the games moving through serves, rallies and points; a frame here is
one read of the keyboard answered, which in the rally is one rally frame. Each figure is the
median of --repeats runs of --seconds each.

Usage: env_bench.py [BUILD_DIR] [--seconds S] [--repeats R] [--busy N] [--sizes 1,15,...]
(BUILD_DIR holds python/ and bench/frame_bench)
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--seconds", type=float, default=1.0)
parser.add_argument("--repeats", type=int, default=3)
parser.add_argument("--busy", type=int, default=None,
                    help="busy processes for the loaded column (default: the usable CPUs)")
parser.add_argument("--sizes", default="1,15,60,240,960")
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
sys.path.insert(0, str(build / "python"))

import numpy as np  # noqa: E402

import volley  # noqa: E402

CPUS = len(os.sched_getaffinity(0))
BUSY = CPUS if args.busy is None else args.busy


def median_of(run):
    return statistics.median(run() for _ in range(args.repeats))


def single(frame_skip, copy_obs=True):
    env = volley.Env(frame_skip=frame_skip, max_episode_steps=None, copy_obs=copy_obs)
    actions = [int(a) for a in np.random.default_rng(1).integers(0, 4, 4096)]
    env.reset(seed=1)

    def run():
        steps, start = 0, time.perf_counter()
        deadline = start + args.seconds
        while time.perf_counter() < deadline:
            for a in actions:
                _, _, terminated, truncated, _ = env.step(a)
                if terminated or truncated:
                    env.reset()
            steps += len(actions)
        return steps * frame_skip / (time.perf_counter() - start)

    return median_of(run)


def vector(n):
    env = volley.VectorEnv(n, max_episode_steps=None)
    # One array a step, made beforehand as a policy's output would be: iterating a 2-D array
    # would make a view at every step, a cost that Env's list of ints does not carry.
    actions = list(np.random.default_rng(2).integers(0, 4, (max(16, 4096 // n), n)).copy())
    env.reset(seed=1)

    def run():
        steps, start = 0, time.perf_counter()
        deadline = start + args.seconds
        while time.perf_counter() < deadline:
            for row in actions:
                env.step(row)
            steps += len(actions)
        return n * steps / (time.perf_counter() - start)

    return median_of(run), env.threads


def frame_bench():
    exe = build / "bench" / "frame_bench"
    if not exe.exists():
        return None
    out = subprocess.run([str(exe), "--benchmark_filter=rally_frame_of_the_game$",
                          "--benchmark_format=json", "--benchmark_min_time=1"],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]["items_per_second"]


def figures():
    rows = [("Env, one frame a step, fresh observations", single(1)),
            ("Env, one frame a step, copy_obs=False", single(1, copy_obs=False)),
            ("Env, frame skip 4", single(4))]
    for n in (int(s) for s in args.sizes.split(",")):
        rate, threads = vector(n)
        rows.append((f"VectorEnv({n}), default threads ({threads})", rate))
    rows.append(("C++ frame_bench, one core (the limit)", frame_bench()))
    return rows


def start_busy(count):
    loop = ("import signal, sys\n"
            "signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))\n"
            "while True: pass")
    return [subprocess.Popen([sys.executable, "-c", loop]) for _ in range(count)]


def stop_busy(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


load = os.getloadavg()[0]
idle = figures()
busy = start_busy(BUSY)
try:
    time.sleep(0.5)  # the loops running before the first figure
    loaded = figures()
finally:
    stop_busy(busy)
load_after = os.getloadavg()[0]

print(f"{CPUS} CPUs usable; load average {load:.1f} before the run, {load_after:.1f} after it "
      f"(the busy processes included); the loaded column with {BUSY} busy processes beside it")
width = max(len(name) for name, _ in idle)
print(f"{'':<{width}}  {'as it is':>14}  {'loaded':>14}  loaded/as it is")
for (name, a), (_, b) in zip(idle, loaded):
    if a is None:
        continue
    print(f"{name:<{width}}  {a:>14,.0f}  {b:>14,.0f}  {b / a:>6.2f}")
print("(frames a second)")
