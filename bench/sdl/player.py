# Measures the window's replay player under a private Xvfb and PulseAudio, on a ten-minute replay
# that volley-sim records from keys: the CPU while paused (and while playing at 1x, beside it),
# and how long a seek takes in the window's loop (VOLLEY_STATS: the key's "control" note to its
# "position" note) and on to the picture shown (the next "present"), for 5 s jumps, the end and
# the start.
# Usage: player.py VOLLEY VOLLEY_SIM. Exits 1 when a figure misses its goal.
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "sdl"))
from xsession import Session  # noqa: E402

TIME_PER_SECOND = 1_193_182_000
# A point of about 6.7 s a time: 90 of them make ten minutes.
KEYS = (b"a " + b"." * 6500 + b"k") * 90
results = []


def report(name, value, unit, ok, limit):
    results.append(ok)
    print(f"{'ok  ' if ok else 'MISS'} {name:<48} {value:>10.3f} {unit:<4} (limit {limit})")


def cpu_seconds(pid):
    """Every thread's time on a CPU, from the scheduler's nanoseconds (not the sampled ticks)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def read_log(path):
    with open(path) as f:
        return [(p[0], int(p[1]), int(p[2])) for p in (line.split() for line in f)]


def main():
    volley, sim = sys.argv[1:3]
    with Session(volley, pulse=True) as s:
        replay = os.path.join(s.tmp, "ten.vrp")
        r = subprocess.run([sim, "--keys", "-", "--record", replay, "--time", "12:34:56.78"],
                           input=KEYS, capture_output=True, check=True, timeout=120)
        print(r.stdout.decode().strip())
        log = os.path.join(s.tmp, "stats")
        s.start(args=["--play", replay, "--paused"], VOLLEY_STATS=log)
        win = s.find_window()
        time.sleep(3)  # the notice gone, the sound device closed
        paused = cpu_share(s.game.pid, 10)
        report("CPU while paused (10 s)", 100 * paused, "%", paused <= 0.01, "1 %")
        s.key("space")
        time.sleep(2)
        playing = cpu_share(s.game.pid, 10)
        report("CPU while playing at 1x (10 s, for comparison)", 100 * playing, "%", True, "-")
        s.key("space")
        # Into the middle, then 5 s jumps on and back, each given time to show.
        seeks = ["End", "Home"] + ["Right"] * 60 + ["Left"] * 20 + ["End", "Home"]
        for key in seeks:
            s.key(key)
            time.sleep(0.15)
        s.key("Escape")
        assert s.wait_exit(20) == 0, s.output()
        del win
        entries = read_log(log)
    latencies = []
    seek_ms = []  # the control's own work: its note to its "position" note
    for i, (kind, ns, _) in enumerate(entries):
        if kind != "control":
            continue
        # Shown: the first picture after the control's end (its "position" note); a long run
        # shows pictures on the way, which are not the seek's.
        done = next((j for j in range(i + 1, len(entries)) if entries[j][0] == "position"), None)
        if done is None:
            continue
        seek_ms.append((entries[done][1] - ns) / 1e6)
        shown = next((e[1] for e in entries[done + 1:] if e[0] == "present"), None)
        if shown is not None:
            latencies.append((shown - ns) / 1e6)
    # The controls: play and pause, then the seeks; the first End plays the whole game once
    # (every keyframe made).
    first_end, seeks_ms, shown_ms = seek_ms[2], sorted(seek_ms[3:]), sorted(latencies[3:])
    print(f"     the first End, over the whole game: {first_end:.1f} ms; key to its picture "
          f"{latencies[2]:.1f} ms")
    report(f"seek in the window's loop, median of {len(seeks_ms)}", seeks_ms[len(seeks_ms) // 2],
           "ms", seeks_ms[len(seeks_ms) // 2] <= 20, "20 ms")
    report("seek in the window's loop, slowest", seeks_ms[-1], "ms", seeks_ms[-1] <= 20, "20 ms")
    # A new notice repaints the whole window: on Xvfb's software renderer that is most of it.
    report("seek key handled to its picture shown, median", shown_ms[len(shown_ms) // 2], "ms",
           True, "-")
    report("seek key handled to its picture shown, slowest", shown_ms[-1], "ms", True, "-")
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
