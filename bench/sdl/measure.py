# Measures the real volley's figures under a private Xvfb and PulseAudio: frame rate and
# intervals, CPU use, the sound as played, key latency and start-up time.
#   measure.py VOLLEY [--as root|player] [--load N] [--realtime-servers] [FIGURE...]
#   measure.py VOLLEY --conditions [RUNS]   (pacing, latency and sound: root and an ordinary
#                                            account, idle and beside 30 busy processes, side by side)
# FIGURE: pacing, sound, latency, startup (all when none given). --as player runs the X server,
# the sound server and the game as an ordinary account (made if missing) with a RealtimeKit of its
# own, as a desktop gives one (root needed to set that up); --load N keeps N processes busy
# beside it; --realtime-servers runs the X server (as root) and, as root, the sound server at the
# game's real-time priority, which the figures then measure apart from those servers' delays (for
# an ordinary account, the sound server's own and its pipe sink's thread at round robin 1, as
# RealtimeKit gives a desktop's sound card sink).
# Exits 1 when a figure misses.
import argparse
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "sdl"))
from xsession import FifoReader, Session  # noqa: E402
from realtime_kit import RealtimeKit, ordinary_user, thread_policies  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
RATE = 48000
TIME_PER_SECOND = 1_193_182_000  # the timeline's unit: a thousandth of a timer count
PERIOD_S = 2_048_000 / TIME_PER_SECOND  # one tone period: 1/32 of a clock tick
results = []
# The session's conditions (set by main): Session's arguments.
SESSION = {}


def report(name, value, unit, ok, limit):
    results.append((name, value, unit, ok, limit))
    print(f"{'ok  ' if ok else 'MISS'} {name:<48} {value:>10.3f} {unit:<4} (limit {limit})")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, all threads


def read_log(path):
    entries = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            entries.append((parts[0], int(parts[1]), int(parts[2]), parts[3] if len(parts) > 3 else ""))
    return entries


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0), t0


def loop_policy(s):
    """The loop's scheduling policy as the game got it (its first thread)."""
    policy = thread_policies(s.game.pid)[s.game.pid][1] & ~0x40000000  # without RESET_ON_FORK
    return {0: "ordinary", 1: "FIFO", 2: "round robin"}.get(policy, str(policy))


def figure_pacing(volley):
    with Session(volley, pulse=True, **SESSION) as s:
        log = os.path.join(s.tmp, "stats")
        s.start(VOLLEY_STATS=log)
        s.find_window()
        time.sleep(2)
        serve_cpu, _ = cpu_share(s.game.pid, 10)
        # Served along row 160 with neither paddle moving, the rally never ends.
        s.key("space")
        time.sleep(2)
        start_ns = time.monotonic_ns()
        rally_cpu, _ = cpu_share(s.game.pid, 10)
        end_ns = time.monotonic_ns()
        policy = loop_policy(s)
        s.key("Escape")
        s.wait_exit(10)
        _, err = s.output()
        frames = [ns for kind, ns, _, _ in read_log(log) if kind == "frame"]
    print(f"     the loop's scheduling: {policy}" +
          (f"; volley said: {err.decode().strip()}" if err.strip() else ""))
    # Over the frames' own span in the rally's measured time, not a nominal 10 s.
    window = np.array([ns for ns in frames if start_ns <= ns < end_ns])
    rate = (len(window) - 1) / ((window[-1] - window[0]) / 1e9)
    gaps = np.diff(window) / 1e6
    p999 = float(np.percentile(gaps, 99.9))
    report("rally frames per real second (10 s)", rate, "/s", abs(rate - 1000) <= 5, "1000 +-0.5%")
    report("frame interval in the rally, 99.9th percentile", p999, "ms", p999 <= 2, "2 ms")
    report("frame interval in the rally, longest", gaps.max(), "ms", True, "-")
    report("CPU during a rally (share of one core)", 100 * rally_cpu, "%", rally_cpu <= 0.05, "5%")
    report("CPU at the serve wait", 100 * serve_cpu, "%", serve_cpu <= 0.01, "1%")


def figure_latency(volley):
    with Session(volley, **SESSION) as s:
        log = os.path.join(s.tmp, "stats")
        s.start(VOLLEY_STATS=log)
        s.find_window()
        time.sleep(1)
        s.key("space")
        time.sleep(0.3)
        # While the ball flies right, up and down again: each key moves the paddle in view.
        for i in range(48):
            s.key("q" if i % 2 == 0 else "a")
            time.sleep(0.05)
        s.key("Escape")
        s.wait_exit(10)
        entries = read_log(log)
    refresh_ms = next(v for kind, _, v, _ in entries if kind == "refresh") / 1000
    keys = [(ns, k) for kind, ns, _, k in entries if kind == "key" and k in ("71", "61")]
    reads = [(ns, frame) for kind, ns, frame, k in entries if kind == "read"]
    presents = [(ns, frames) for kind, ns, frames, _ in entries if kind == "present"]
    assert len(keys) == len(reads) == 48, (len(keys), len(reads))
    to_frame, to_picture = [], []
    for (key_ns, _), (read_ns, frame) in zip(keys, reads):
        to_frame.append((read_ns - key_ns) / 1e6)
        shown = next(ns for ns, done in presents if done >= frame and ns >= read_ns)
        to_picture.append((shown - key_ns) / 1e6)
    report("key to the frame that reads it (max of 48)", max(to_frame), "ms", max(to_frame) <= 2, "2 ms")
    report("key to the picture that shows it (max of 48)", max(to_picture), "ms",
           max(to_picture) <= refresh_ms + 2, f"{refresh_ms:.2f} + 2 ms")
    report("key to the picture that shows it (mean)", float(np.mean(to_picture)), "ms", True, "-")


def figure_startup(volley):
    worst = 0.0
    for _ in range(5):
        with Session(volley, **SESSION) as s:
            log = os.path.join(s.tmp, "stats")
            t0 = time.monotonic_ns()
            s.start(VOLLEY_STATS=log)
            s.find_window()
            time.sleep(0.5)
            s.key("Escape")
            s.wait_exit(10)
            first = next(ns for kind, ns, _, _ in read_log(log) if kind == "present")
            worst = max(worst, (first - t0) / 1e6)
    report("start to the first picture (max of 5)", worst, "ms", worst <= 300, "300 ms")


def sounds(x, amplitude, min_gap=0.01 * RATE):
    """(onset, end) of each sound, in samples with sub-sample precision."""
    lit = np.nonzero(np.abs(x) > 0.001 * amplitude)[0]
    if lit.size == 0:
        return []
    breaks = np.nonzero(np.diff(lit) > min_gap)[0]
    starts = np.concatenate(([lit[0]], lit[breaks + 1]))
    ends = np.concatenate((lit[breaks], [lit[-1]]))
    out = []
    for a, b in zip(starts, ends):
        # The first and last samples hold the part of the sample that sounds.
        onset = a + 1 - abs(x[a]) / amplitude
        end = b + abs(x[b]) / amplitude
        out.append((onset, end))
    return out


def edges(x, a, b, amplitude):
    """Times (samples) of the square wave's edges in [a, b): each sample averages its interval."""
    seg = x[int(a):int(b) + 1] / amplitude
    full = np.abs(seg) > 0.999
    sign = np.sign(seg)
    times = []
    idx = np.nonzero(full)[0]
    for i, j in zip(idx[:-1], idx[1:]):
        if sign[i] == sign[j] or j - i > 3:
            continue
        partial = seg[i + 1:j].sum()
        frac = ((partial if sign[i] > 0 else -partial) + (j - i - 1)) / 2
        times.append(int(a) + i + 1 + frac)
    return np.array(times)


def frequency(x, a, b, amplitude):
    e = edges(x, a, b, amplitude)
    if e.size < 2:
        return float("nan")
    return (e.size - 1) / 2 / ((e[-1] - e[0]) / RATE)


def figure_sound(volley):
    with Session(volley, pulse=True, **SESSION) as s:
        reader = FifoReader(s.pulse_fifo)
        reader.start()
        log = os.path.join(s.tmp, "stats")
        s.start(VOLLEY_STATS=log)
        win = s.find_window()
        time.sleep(0.5)
        # A horizontal serve, the paddle moved out of its way: a 400 Hz bounce, then the sweep.
        s.key("space", "q", "q", "q")
        time.sleep(11)
        s.key("ctrl+minus")
        s.wait_exit(10)
        time.sleep(0.3)
        reader.stop = True
        x = reader.samples()
        del win
        entries = read_log(log)
        queued = [start for kind, _, start, _ in entries if kind == "tone"]
        queued_ns = [ns for kind, ns, _, _ in entries if kind == "tone"]
        buffers = [first for kind, ns, first, _ in entries
                   if kind in ("audio-buffer", "audio-silent")
                   and len(queued_ns) >= 2 and queued_ns[0] <= ns <= queued_ns[1]]
    amplitude = np.percentile(np.abs(x[np.abs(x) > 0]), 90) if np.any(x) else 0
    found = sounds(x, amplitude)
    print(f"     {len(found)} sounds: " +
          ", ".join(f"{(e - o) / RATE * 1000:.2f} ms" for o, e in found))
    # A gap in the sound (a loaded sound server's) splits a tone: a miss, not a crash.
    report("sounds heard (a bounce and the sweep)", len(found), "", len(found) == 2, "2")
    if len(found) != 2:
        return
    (b0, b1), (s0, s1) = found
    bounce_ms = (b1 - b0) / RATE * 1000
    sweep_s = (s1 - s0) / RATE
    report("bounce tone length (400 Hz)", bounce_ms, "ms", abs(bounce_ms - 113.28) <= 3, "113.28 +-3 ms")
    report("point-end sweep, first start to last end", sweep_s, "s", abs(sweep_s - 3.6096) <= 0.020,
           "3.6096 +-0.020 s")
    errors = [abs(frequency(x, b0 + 20, b1 - 20, amplitude) / 400 - 1)]
    tone = 3 * PERIOD_S * RATE
    for i in range(701):
        a = s0 + i * tone
        errors.append(abs(frequency(x, a + 1, a + tone - 1, amplitude) / (300 + i) - 1))
    worst = 100 * max(errors)
    report("worst frequency error (bounce and 701 sweep tones)", worst, "%", worst <= 0.5, "0.5%")
    report("level (share of full scale)", amplitude / 32768, "", True, "-")
    # The same delay for every tone: bounce to sweep as played and as queued on the timeline.
    played = (s0 - b0) / RATE
    planned = (queued[1] - queued[0]) / TIME_PER_SECOND
    shift = abs(played - planned) * 1000
    report("change of the sound's delay, bounce to sweep", shift, "ms", shift <= 1, "1 ms")
    # Where a change comes from: the game's own timeline moves by at most a sample a buffer, so
    # a larger one is the sound server's (or its thread's, late under load).
    steps = np.diff(np.array(buffers))
    if steps.size:
        length = np.bincount(steps[steps > 0]).argmax()
        worst = int(np.abs(steps - length).max())
        report("the game's timeline between them, largest step off a buffer", worst, "smp",
               worst <= 1, "1 sample")


FIGURES = {"pacing": figure_pacing, "sound": figure_sound, "latency": figure_latency,
           "startup": figure_startup}


class Load:
    """N processes that never rest, ended by their PIDs."""

    def __init__(self, n):
        self.procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(n)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def run_figures(volley, names, as_user, load, servers=False):
    """The figures in one condition; an ordinary account gets its RealtimeKit for the run."""
    global SESSION
    kit = RealtimeKit() if as_user == "player" else None
    try:
        SESSION = {"realtime": servers}
        if kit:
            SESSION.update(user=ordinary_user(), env={"DBUS_SYSTEM_BUS_ADDRESS": kit.address})
        with Load(load):
            for name in names:
                print(f"-- {name} (as {as_user}, {load} busy processes beside it"
                      f"{', X server at real time' if servers else ''})")
                FIGURES[name](volley)
    finally:
        if kit:
            kit.close()


CONDITIONS = [("root", 0), ("root", 30), ("player", 0), ("player", 30)]


def conditions(volley, runs, servers):
    """The figures in each condition, the runs of each in turn, and a table of each figure's
    worst over the runs (a figure's limit is its own line's)."""
    table = {}
    for run in range(runs):
        for as_user, load in CONDITIONS:
            results.clear()
            run_figures(volley, ["pacing", "latency", "sound"], as_user, load, servers)
            for name, value, unit, ok, limit in results:
                row = table.setdefault(name, {"unit": unit, "limit": limit})
                row.setdefault((as_user, load), []).append((value, ok))
    heads = [f"{u}, {'idle' if n == 0 else f'{n} busy'}" for u, n in CONDITIONS]
    print(f"\n{'figure (each run)':<50}" + "".join(f"{h:>24}" for h in heads) + "  limit")
    missed = False
    for name, row in table.items():
        cells = []
        for cond in CONDITIONS:
            got = row.get(cond, [])
            missed |= not all(ok for _, ok in got)
            cells.append(" ".join(f"{v:.2f}{'' if ok else '!'}" for v, ok in got))
        print(f"{name + (', ' + row['unit'] if row['unit'] else ''):<50}" + "".join(f"{c:>24}" for c in cells) + f"  {row['limit']}")
    print("(! marks a run that missed its limit; the machine's load average at the end: "
          f"{os.getloadavg()[0]:.1f}, beside this run's own)")
    return not missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("volley")
    ap.add_argument("figures", nargs="*", default=[])
    ap.add_argument("--as", dest="as_user", choices=["root", "player"], default="root")
    ap.add_argument("--load", type=int, default=0)
    ap.add_argument("--realtime-servers", action="store_true")
    ap.add_argument("--conditions", type=int, nargs="?", const=1, default=0, metavar="RUNS")
    args = ap.parse_intermixed_args()
    for name in args.figures:
        if name not in FIGURES:
            ap.error(f"no figure {name!r} (one of {', '.join(FIGURES)})")
    if args.conditions:
        sys.exit(0 if conditions(args.volley, args.conditions, args.realtime_servers) else 1)
    run_figures(args.volley, args.figures or list(FIGURES), args.as_user, args.load,
                args.realtime_servers)
    sys.exit(0 if all(ok for *_, ok, _ in results) else 1)


if __name__ == "__main__":
    main()
