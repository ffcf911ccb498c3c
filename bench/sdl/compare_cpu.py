# CPU of two builds of volley in the same rally, run in turn under a private Xvfb and PulseAudio,
# so that a machine's load of the day weighs on both alike. Each process's time on a core comes
# from /proc/PID/task/*/schedstat (nanoseconds), not from the tick-sampled counters.
# Usage: compare_cpu.py BEFORE AFTER [RUNS] (5 runs each when not given)
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "sdl"))
from xsession import Session  # noqa: E402

RALLY_S = 15


def core_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def rally_share(volley):
    """Share of one core over a rally that never ends (served along row 160, no paddle moved)."""
    with Session(volley, pulse=True) as s:
        s.start()
        s.find_window()
        time.sleep(2)
        s.key("space")
        time.sleep(2)
        c0, t0 = core_ns(s.game.pid), time.monotonic()
        time.sleep(RALLY_S)
        share = (core_ns(s.game.pid) - c0) / 1e9 / (time.monotonic() - t0)
        s.key("Escape")
        s.wait_exit(10)
    return share


def main():
    builds = {"before": sys.argv[1], "after": sys.argv[2]}
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    shares = {name: [] for name in builds}
    for _ in range(runs):
        for name, volley in builds.items():
            shares[name].append(100 * rally_share(volley))
            print(f"{name:<7} {shares[name][-1]:.2f}%", flush=True)
    for name, got in shares.items():
        got.sort()
        print(f"{name:<7} median {got[len(got) // 2]:.2f}% of a core, "
              f"all {' '.join(f'{x:.2f}' for x in got)}")


if __name__ == "__main__":
    main()
