# volley.exe's pacing under Wine, from its own timing log: a 10 s rally's frame intervals (their
# distribution, the share near a millisecond and back to back), frames and pictures a second, and
# the CPU of the game and of its wineserver, each over the measured time.
#   WINEPREFIX=... /usr/bin/python3 bench/windows/pacing.py [--runs N] VOLLEY_EXE...
# Several builds are run in turn, N runs each, so that the machine's load weighs on all alike.
# A private Xvfb (the first display of this Wine folder's wineserver) and PulseAudio, reached
# through Wine's WASAPI.
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sdl"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "sdl"))
from measure import cpu_seconds, read_log  # noqa: E402
from xsession import Session  # noqa: E402


class WineSession(Session):
    def env(self, **extra):
        env = super().env(**extra)
        env["SDL_AUDIODRIVER"] = "wasapi"
        return env

    def start(self, args=(), **extra_env):
        out = open(os.path.join(self.tmp, "stdout"), "wb")
        err = open(os.path.join(self.tmp, "stderr"), "wb")
        # Wine maps the current folder: the log is named relative to the session's.
        self.game = self._spawn(["wine", self.volley, *args], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, env=self.env(**extra_env), cwd=self.tmp)
        return self.game


def wineserver_pid():
    """This Wine folder's wineserver: it works in a folder named after the Wine folder's device
    and inode."""
    st = os.stat(os.environ["WINEPREFIX"])
    mark = f"server-{st.st_dev:x}-{st.st_ino:x}"
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):  # wineserver64 too
                    continue
            if os.readlink(f"/proc/{pid}/cwd").endswith(mark):
                return int(pid)
        except OSError:
            continue
    return None


def registry_written():
    """When the Wine folder's registry files were last written. wineserver saves them every 30 s
    when something changed them (every launch does), and answers no program meanwhile: the
    longest interval of a rally with a save in it is that save."""
    folder = os.environ["WINEPREFIX"]
    return [os.stat(os.path.join(folder, name)).st_mtime_ns
            for name in ("system.reg", "user.reg") if os.path.exists(os.path.join(folder, name))]


def game_pid(s):
    """The Linux process that runs volley.exe (wine's loader hands it on)."""
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0].lower().endswith(b"volley.exe"):
                        return int(pid)
            except OSError:
                pass
    return s.game.pid


def one_run(exe):
    with WineSession(exe, pulse=True) as s:
        s.start(VOLLEY_STATS="stats")
        s.find_window(timeout=60)
        time.sleep(2)
        s.key("space")  # served along row 160 with neither paddle moving: the rally never ends
        time.sleep(2)
        pids = [game_pid(s), wineserver_pid()]
        c0 = [cpu_seconds(p) if p else 0 for p in pids]
        saved0 = registry_written()
        t0 = time.monotonic_ns()
        time.sleep(10)
        t1 = time.monotonic_ns()
        c1 = [cpu_seconds(p) if p else 0 for p in pids]
        saved = registry_written() != saved0
        s.key("Escape")
        s.wait_exit(30)
        entries = read_log(os.path.join(s.tmp, "stats"))
    seconds = (t1 - t0) / 1e9
    frames = np.array([ns for kind, ns, _, _ in entries if kind == "frame"])
    launch = next(ns for kind, ns, _, _ in entries if kind == "launch")
    presents = np.array([ns for kind, ns, _, _ in entries if kind == "present"])
    # The log's clock is the game's own: the rally's middle 10 s of it, by the frames' span.
    mid = frames[(frames >= frames[-1] - 11e9) & (frames < frames[-1] - 1e9)]
    gaps = np.diff(mid) / 1e6
    span = (mid[-1] - mid[0]) / 1e9
    shown = presents[(presents >= mid[0]) & (presents <= mid[-1])]
    # The sound device's thread, which shares no lock with the loop: when both stop at once, what
    # stops them is outside the game.
    sound = np.array([ns for kind, ns, _, _ in entries if kind.startswith("audio")])
    sound = sound[(sound >= mid[0]) & (sound <= mid[-1])]
    at = int(gaps.argmax())
    # The sound's first buffer after the longest interval began, against the loop's wake-up
    # that ended it: about 0 when both threads were held and let go together.
    after = np.searchsorted(sound, mid[at], side="right")
    together = (sound[after] - mid[at + 1]) / 1e6 if after < len(sound) else float("nan")
    return {
        "frames a second (over the frames' own span)": (len(mid) - 1) / span,
        "pictures a second": (len(shown) - 1) / ((shown[-1] - shown[0]) / 1e9),
        "frame interval median, ms": float(np.median(gaps)),
        "frame interval 99th percentile, ms": float(np.percentile(gaps, 99)),
        "frame interval 99.9th percentile, ms": float(np.percentile(gaps, 99.9)),
        "frame interval longest, ms": float(gaps.max()),
        "  at, s into the 10 s": float((mid[at] - mid[0]) / 1e9),
        "  at, s after the program's launch": float((mid[at] - launch) / 1e9),
        "frames 0.9-1.1 ms after the last, %": 100 * float(np.mean((gaps >= 0.9) & (gaps <= 1.1))),
        "frames back to back (< 0.2 ms), %": 100 * float(np.mean(gaps < 0.2)),
        "frame intervals over 5 ms, count": float(np.sum(gaps > 5)),
        "  sound's next buffer after the loop's wake, ms": float(together),
        "registry saved meanwhile (1) or not (0)": float(saved),
        "CPU of volley.exe, % of a core": 100 * (c1[0] - c0[0]) / seconds,
        "CPU of its wineserver, % of a core": 100 * (c1[1] - c0[1]) / seconds,
    }


def main():
    args = sys.argv[1:]
    runs = 3
    if args[:1] == ["--runs"]:
        runs, args = int(args[1]), args[2:]
    exes = [os.path.abspath(a) for a in args]
    got = {exe: [] for exe in exes}
    for _ in range(runs):
        for exe in exes:
            got[exe].append(one_run(exe))
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"under {wine}, {runs} runs of a 10 s rally each, in turn "
          f"(load average {os.getloadavg()[0]:.1f} at the end):")
    for exe in exes:
        print(exe)
        for name in got[exe][0]:
            print(f"  {name:<46}" + "".join(f"{g[name]:>9.2f}" for g in got[exe]))


if __name__ == "__main__":
    main()
