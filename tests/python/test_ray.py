# Rollouts in Ray actors on a cluster the test starts here (a head and a worker node), and
# every process of it gone afterwards, also when the run fails.
import os
import pathlib
import sys

import pytest

ray = pytest.importorskip("ray", reason="Ray is not installed (python/requirements-test.txt)")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench" / "python"))
import ray_cluster  # noqa: E402
import ray_rollouts  # noqa: E402

alive = ray_cluster._running  # those of a list of PIDs still running (zombies aside)


def test_actors_on_both_nodes_play_the_games_a_local_vector_env_plays():
    with ray_cluster.local_cluster(workers=1, cpus_per_node=1) as cluster:
        ray.init(address=cluster.address, logging_level="ERROR")
        # One CPU a node: the second actor can only go to the other node.
        actors = [ray_rollouts.Rollout.options(num_cpus=1).remote(8, seed, 1)
                  for seed in (3, 4)]
        assert len(set(ray.get([a.where.remote() for a in actors], timeout=60))) == 2
        remote = ray.get([a.run.remote(20000) for a in actors], timeout=60)
        started = cluster.process_groups + ray_cluster._descendants(cluster.process_groups)
        for a in actors:
            ray.kill(a)
        row = ray_rollouts.measure(2, envs=4, steps=200, threads=1)
    assert alive(started) == []
    assert not os.path.exists(cluster.root)

    for seed, run in zip((3, 4), remote):
        local = ray_rollouts.Games(8, seed, 1).run(20000)
        assert {k: run[k] for k in ("frames", "points", "checksum")} == \
            {k: local[k] for k in ("frames", "points", "checksum")}
    assert run["frames"] == 8 * 20000 and run["points"] > 0
    assert row["frames"] == 2 * 4 * 200 and row["nodes"] == 2 and row["frames_per_s"] > 0


def test_a_failed_run_still_stops_the_cluster():
    token_before = os.environ.get("RAY_AUTH_TOKEN")
    with pytest.raises(RuntimeError, match="in the run"):
        with ray_cluster.local_cluster(workers=1, cpus_per_node=1) as cluster:
            started = cluster.process_groups + ray_cluster._descendants(cluster.process_groups)
            assert len(alive(started)) > 2
            raise RuntimeError("in the run")
    assert alive(started) == []
    assert os.environ.get("RAY_AUTH_TOKEN") == token_before
