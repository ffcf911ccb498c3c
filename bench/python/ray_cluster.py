"""A Ray cluster on this machine for the rollouts' figure and test: a head and worker nodes, each
`ray start --block` in a session of its own under a private temporary folder and private ports.

`ray stop` would stop every Ray process of the machine, other people's too, so each node is
stopped through its own process group: SIGTERM, then SIGKILL after a timeout.
"""
import contextlib
import ctypes
import dataclasses
import os
import pathlib
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import ray

# Each node's listening ports beside the head's --port: fixed defaults would meet another
# cluster's on a shared machine.
_NODE_PORTS = ("--node-manager-port", "--object-manager-port", "--metrics-export-port",
               "--dashboard-agent-listen-port", "--dashboard-agent-grpc-port",
               "--runtime-env-agent-port")
_HEAD_PORTS = ("--port", "--dashboard-port")


@dataclasses.dataclass
class Cluster:
    address: str  # the head's, for ray.init and `ray start --address`
    root: str  # Ray's temporary folder, with each node's log
    process_groups: list  # one a node, the head's first


def _free_ports(n):
    sockets = [socket.socket() for _ in range(n)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def _ray_command():
    return [str(pathlib.Path(sys.executable).with_name("ray"))]


def _descendants(pids):
    """The live processes under `pids`, by their parents in /proc (Ray's workers start process
    groups of their own, so a node's group does not hold them all)."""
    children = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        with contextlib.suppress(OSError, IndexError, ValueError):
            fields = stat.read_text().rsplit(")", 1)[1].split()
            if fields[0] != "Z":
                children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    found, todo = [], list(pids)
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _stop(nodes, timeout_s):
    tree = _descendants([node.pid for node in nodes])
    for node in reversed(nodes):  # the workers before the head
        with contextlib.suppress(ProcessLookupError):
            os.killpg(node.pid, signal.SIGTERM)
    deadline = time.monotonic() + timeout_s
    for node in nodes:
        with contextlib.suppress(subprocess.TimeoutExpired):
            node.wait(max(0.1, deadline - time.monotonic()))
    # What is left of each group and each process under the nodes, the actors' included.
    for node in nodes:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(node.pid, signal.SIGKILL)
    killed = tree + _descendants([node.pid for node in nodes])
    for pid in killed:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    for node in nodes:
        node.wait()
    # A kill takes effect when its process next runs, which on a busy machine can be a while
    # after kill() returns: the cluster is stopped once none of them runs any more.
    deadline = time.monotonic() + timeout_s
    while _running(killed) and time.monotonic() < deadline:
        time.sleep(0.02)


def _running(pids):
    """Those of `pids` still running (zombies aside)."""
    running = []
    for pid in pids:
        try:
            state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if state != "Z":
            running.append(pid)
    return running


def _node_session():
    """In the node's child before exec: a session of its own, and SIGTERM when the process that
    started it dies, so that a killed test or benchmark leaves no cluster behind."""
    os.setsid()
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _terminated(signum, frame):
    raise SystemExit(f"stopped by signal {signum}")


@contextlib.contextmanager
def local_cluster(workers=1, cpus_per_node=2, object_store_bytes=100 * 2**20, timeout_s=60):
    """Starts a head and `workers` worker nodes; yields its Cluster, with RAY_AUTH_TOKEN
    (a fresh token, which every node and driver of the cluster takes) set in os.environ. Every
    process is stopped on the way out, however it is left."""
    # Ray's socket paths must stay short: a short folder in /tmp, not pytest's.
    root = tempfile.mkdtemp(prefix="volley-ray-", dir="/tmp")
    token_before = os.environ.get("RAY_AUTH_TOKEN")
    os.environ["RAY_AUTH_TOKEN"] = secrets.token_hex(32)
    nodes = []
    # SIGTERM (ctest's timeout, a Ctrl+C'd parent) goes through the cleanup below too.
    main = threading.current_thread() is threading.main_thread()
    sigterm_before = signal.signal(signal.SIGTERM, _terminated) if main else None
    try:
        common = ["--num-cpus", str(cpus_per_node), "--object-store-memory",
                  str(object_store_bytes), "--disable-usage-stats", "--block"]
        ports = _free_ports(len(_HEAD_PORTS) + len(_NODE_PORTS))
        head = [*_ray_command(), "start", "--head", "--temp-dir", root,
                "--include-dashboard=false", "--node-ip-address", "127.0.0.1", *common]
        for flag, port in zip(_HEAD_PORTS + _NODE_PORTS, ports):
            head += [flag, str(port)]
        address = f"127.0.0.1:{ports[0]}"
        log = open(os.path.join(root, "head.log"), "wb")
        nodes.append(subprocess.Popen(head, stdout=log, stderr=subprocess.STDOUT,
                                      preexec_fn=_node_session))
        _wait_for_nodes(address, 1, nodes, timeout_s, root)
        for i in range(workers):
            worker = [*_ray_command(), "start", "--address", address,
                      "--node-ip-address", "127.0.0.1", *common]
            for flag, port in zip(_NODE_PORTS, _free_ports(len(_NODE_PORTS))):
                worker += [flag, str(port)]
            log = open(os.path.join(root, f"worker-{i}.log"), "wb")
            nodes.append(subprocess.Popen(worker, stdout=log, stderr=subprocess.STDOUT,
                                          preexec_fn=_node_session))
        _wait_for_nodes(address, 1 + workers, nodes, timeout_s, root)
        yield Cluster(address, root, [node.pid for node in nodes])
    finally:
        if ray.is_initialized():
            ray.shutdown()
        _stop(nodes, timeout_s=15)
        if token_before is None:
            os.environ.pop("RAY_AUTH_TOKEN", None)
        else:
            os.environ["RAY_AUTH_TOKEN"] = token_before
        shutil.rmtree(root, ignore_errors=True)
        if main:
            signal.signal(signal.SIGTERM, sigterm_before)


def _wait_for_nodes(address, count, nodes, timeout_s, root):
    """Waits until `count` nodes are alive, through a short-lived driver in a child process
    (this process may want to be the cluster's driver later)."""
    probe = ("import ray, sys, time; ray.init(address=sys.argv[1], logging_level='ERROR')\n"
             "while sum(n['Alive'] for n in ray.nodes()) < int(sys.argv[2]): time.sleep(0.2)")
    def logs():
        return "".join(f"\n--- {p.name}\n" + p.read_text(errors="replace")[-3000:]
                       for p in sorted(pathlib.Path(root).glob("*.log")))

    deadline, run = time.monotonic() + timeout_s, None
    while time.monotonic() < deadline:
        for node in nodes:
            if node.poll() is not None:
                raise RuntimeError(f"a Ray node exited with {node.returncode}:{logs()}")
        with contextlib.suppress(subprocess.TimeoutExpired):
            run = subprocess.run([sys.executable, "-c", probe, address, str(count)],
                                 capture_output=True,
                                 timeout=max(1, min(20, deadline - time.monotonic())))
            if run.returncode == 0:
                return
        time.sleep(0.5)
    probed = run.stderr.decode(errors="replace")[-2000:] if run else ""
    raise TimeoutError(f"{count} Ray nodes not up at {address} after {timeout_s} s:"
                       f"{logs()}\n--- the probe\n{probed}")
