#!/usr/bin/env python3
"""Rollouts on a Ray cluster: a VectorEnv in each Ray actor, random actions (served at the serve),
frames a second over all actors for each count of actors. Ray places the actors; each actor
steps its games on its own CPUs.

    ray_rollouts.py --address HOST:PORT [--actors 1 2 4] [--envs 64] [--steps 5000]
    ray_rollouts.py --local 4 ...        (a head and 3 worker nodes started on this machine)

Every node's Python must import volley (PYTHONPATH, or `pip install` of the clone on each).
Prints one JSON line per count of actors.
"""
import argparse
import json
import os
import pathlib
import sys
import time

import numpy as np
import ray


class Games:
    """n games of a VectorEnv, stepped where the object lives; what comes back is small (counts
    and a checksum)."""

    def __init__(self, n, seed, threads):
        import volley

        self.volley = volley
        self.env = volley.VectorEnv(n, threads=threads)
        self.obs, _ = self.env.reset(seed=seed)
        self.rng = np.random.default_rng(seed)
        self.phase = volley.STATE_FIELDS.index("phase")
        self.serve = volley.PHASES.index("serve")

    def where(self):
        return ray.get_runtime_context().get_node_id()

    def run(self, steps):
        """Steps every game `steps` times; returns the frames stepped, the seconds, the points
        ended and a checksum of the last observations."""
        n = self.obs.shape[0]
        actions = self.rng.integers(0, 3, size=(steps, n))
        points = 0
        start = time.perf_counter()
        for t in range(steps):
            a = np.where(self.obs[:, self.phase] == self.serve, 3, actions[t])
            self.obs, _, terminated, truncated, _ = self.env.step(a)
            points += int(np.count_nonzero(terminated | truncated))
        seconds = time.perf_counter() - start
        return {"frames": steps * n, "seconds": seconds, "points": points,
                "checksum": float(np.float64(self.obs).sum())}


Rollout = ray.remote(Games)
if __name__ != "__main__":
    # Imported (by a test, or a driver of one's own): the actors' code travels with them, so
    # that the nodes need volley alone, not this file.
    ray.cloudpickle.register_pickle_by_value(sys.modules[__name__])


def measure(actors, envs, steps, threads, seed=0):
    """Frames a second of `actors` actors stepping together, after one warm-up run each."""
    pool = [Rollout.options(num_cpus=threads).remote(envs, seed + 1000 * i, threads)
            for i in range(actors)]
    nodes = ray.get([a.where.remote() for a in pool])
    ray.get([a.run.remote(min(steps, 100)) for a in pool])
    start = time.perf_counter()
    runs = ray.get([a.run.remote(steps) for a in pool])
    wall_s = time.perf_counter() - start
    for a in pool:
        ray.kill(a)
    frames = sum(r["frames"] for r in runs)
    return {"actors": actors, "envs_per_actor": envs, "threads_per_actor": threads,
            "nodes": len(set(nodes)), "frames": frames, "seconds": round(wall_s, 3),
            "frames_per_s": round(frames / wall_s), "points": sum(r["points"] for r in runs)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--address", default=os.environ.get("RAY_ADDRESS", "auto"),
                       help="a running cluster's head (default: RAY_ADDRESS, else auto)")
    where.add_argument("--local", type=int, metavar="NODES",
                       help="start NODES nodes on this machine for the run, and stop them after")
    parser.add_argument("--cpus-per-node", type=int, default=2)
    parser.add_argument("--actors", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--envs", type=int, default=64, help="games in each actor's VectorEnv")
    parser.add_argument("--threads", type=int, default=1, help="CPUs (and threads) per actor")
    parser.add_argument("--steps", type=int, default=5000)
    args = parser.parse_args(argv)

    def run(address):
        ray.init(address=address, logging_level="ERROR")
        rows = []
        for actors in args.actors:
            row = measure(actors, args.envs, args.steps, args.threads)
            print(json.dumps(row), flush=True)
            rows.append(row)
        ray.shutdown()
        return rows

    if args.local:
        sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
        from ray_cluster import local_cluster

        with local_cluster(workers=args.local - 1, cpus_per_node=args.cpus_per_node) as cluster:
            return run(cluster.address)
    return run(args.address)


if __name__ == "__main__":
    main()
