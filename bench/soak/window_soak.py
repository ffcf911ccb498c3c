# The windowed game's soak: volley under Xvfb and a private PulseAudio for a long run of scripted
# play, reporting memory, CPU, frame rate and sweep length over time. Usage: window_soak.py VOLLEY [SECONDS]
import os
import random
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "sdl"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sdl"))
from xsession import Session  # noqa: E402
from measure import FifoReader, RATE  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SAMPLE_S = 5


def proc_figures(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return cpu, rss


def play(s, stop_at, rng):
    """Points and rallies mixed: serves of both directions, paddle keys now and then, and
    after each point (when the sweep is surely over) a key that continues."""
    keys = ["q", "a", "Q", "A", "space", "Up", "x"]
    while time.monotonic() < stop_at and s.game.poll() is None:
        s.key(rng.choice(["a", "q", "space"]), "space")
        for _ in range(rng.randrange(5, 40)):
            time.sleep(rng.uniform(0.05, 0.4))
            s.key(rng.choice(keys))  # space and others at the pause continue after a point
        time.sleep(rng.uniform(0, 4))


def main():
    volley = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600
    rng = random.Random(7)
    with Session(volley, pulse=True) as s:
        reader = FifoReader(s.pulse_fifo)
        reader.start()
        log = os.path.join(s.tmp, "stats")
        s.start(VOLLEY_STATS=log)
        s.find_window()
        time.sleep(1)
        t0 = time.monotonic()
        stop_at = t0 + seconds
        player = threading.Thread(target=play, args=(s, stop_at, rng), daemon=True)
        player.start()
        samples = []
        while time.monotonic() < stop_at and s.game.poll() is None:
            samples.append((time.monotonic() - t0, *proc_figures(s.game.pid)))
            time.sleep(SAMPLE_S)
        samples.append((time.monotonic() - t0, *proc_figures(s.game.pid)))
        player.join()
        s.key("Escape")  # ends it at a serve or a rally; at a pause it continues
        for _ in range(20):
            if s.game.poll() is not None:
                break
            time.sleep(4)  # past any sweep, then one more Escape or Ctrl+- at a pause
            s.key("ctrl+minus")
            time.sleep(0.5)
            s.key("Escape")
        status = s.wait_exit(30)
        time.sleep(0.3)
        reader.stop = True
        audio = reader.samples()
        with open(log) as f:
            entries = [line.split() for line in f]
    report(samples, entries, audio, status, seconds)


def report(samples, entries, audio, status, seconds):
    print(f"window soak: {seconds:.0f} s of scripted play; exit status {status}")
    t, cpu, rss = (np.array(c, dtype=float) for c in zip(*samples))
    print(f"resident memory: start {rss[0] / 1024:.1f} MiB, end {rss[-1] / 1024:.1f} MiB, "
          f"peak {rss.max() / 1024:.1f} MiB")
    share = np.diff(cpu) / np.diff(t)
    per_minute = [share[(t[1:] >= m * 60) & (t[1:] < (m + 1) * 60)] for m in
                  range(int(np.ceil(t[-1] / 60)))]
    print("CPU share a minute (one core = 100%): " +
          " ".join(f"{100 * x.mean():.1f}" for x in per_minute if len(x)))
    frames = np.array([int(e[1]) for e in entries if e[0] == "frame"], dtype=np.int64)
    rallies = [(int(e[1]), e[0]) for e in entries if e[0] in ("rally", "player_scores",
                                                               "computer_scores", "ended")]
    # Frames a second over the first and last whole second of rally play.
    rates = []
    for (a, kind), (b, _) in zip(rallies, rallies[1:]):
        if kind == "rally" and b - a > 2e9:
            inside = frames[(frames >= a + 0.5e9) & (frames < b - 0.2e9)]
            if len(inside) > 2:
                rates.append(len(inside) / ((inside[-1] - inside[0]) / 1e9))
    points = sum(1 for _, k in rallies if k.endswith("scores"))
    print(f"points {points}, rally frames {len(frames)}")
    if rates:
        print(f"frames a second in a rally: first {rates[0]:.1f}, last {rates[-1]:.1f}, "
              f"lowest {min(rates):.1f}")
    sweeps = []
    tones = [int(e[1]) for e in entries if e[0] == "tone"]
    starts = [int(e[1]) for e in entries if e[0].endswith("scores")]
    tones = np.array(tones)
    for a in starts:
        later = tones[tones >= a][:701]
        if len(later) == 701:
            sweeps.append((later[-1] - later[0]) / 1e9)
    if sweeps:
        print(f"sweep length (queue times of its 701 tones): first {sweeps[0]:.3f} s, "
              f"last {sweeps[-1]:.3f} s, range {min(sweeps):.3f}..{max(sweeps):.3f} s")
    played = audio_sweeps(audio)
    if played:
        print(f"sweep as played (pipe sink samples): first {played[0]:.3f} s, "
              f"last {played[-1]:.3f} s, {len(played)} found")


def audio_sweeps(x, gap_s=0.05, min_s=3.0):
    """Lengths of the runs of sound longer than min_s with no silence over gap_s: the sweeps."""
    if len(x) == 0:
        return []
    loud = np.flatnonzero(np.abs(x) > 0.05 * np.abs(x).max())
    if len(loud) == 0:
        return []
    breaks = np.flatnonzero(np.diff(loud) > gap_s * RATE)
    firsts = np.concatenate(([loud[0]], loud[breaks + 1]))
    lasts = np.concatenate((loud[breaks], [loud[-1]]))
    return [(b - a) / RATE for a, b in zip(firsts, lasts) if (b - a) / RATE > min_s]


if __name__ == "__main__":
    main()
