# volley.exe under Wine on the display that scripts/windows-test.sh started before Wine's folder
# (Wine's programs all share it, with a window manager): its window plays on keys sent with
# xdotool, and its trace is the Linux volley-sim's on the same keys, byte for byte.
# Usage: window_test.py VOLLEY_EXE LINUX_VOLLEY_SIM CASE   (VOLLEY_WINE: the command that runs
# a Windows program; VOLLEY_WINE_DISPLAY: the shared display, never the desktop's)
import getpass
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sdl"))
from xsession import FifoReader, Session  # noqa: E402
from window_test import crossing_hz, sound_runs, wait_for, winner_text_shown  # noqa: E402

WINE = os.environ.get("VOLLEY_WINE", "").split()


class WineSession(Session):
    """Session's Xvfb is not wanted (Wine refuses a display other than its first): the shared
    one stands in for it. Its PulseAudio is, reached through Wine's WASAPI."""

    def __init__(self, exe, pulse=False):
        super().__init__(exe, pulse=pulse, display=False)
        self.display = os.environ["VOLLEY_WINE_DISPLAY"]

    def env(self, **extra):
        env = super().env(**extra)
        env["SDL_AUDIODRIVER"] = "wasapi" if self.pulse_socket else "dummy"
        return env

    def start(self, stdin=subprocess.DEVNULL, args=(), **extra_env):
        out = open(os.path.join(self.tmp, "stdout"), "wb")
        err = open(os.path.join(self.tmp, "stderr"), "wb")
        # Wine maps the current folder: the files are named relative to the session's.
        self.game = self._spawn([*WINE, self.volley, *args], stdin=stdin, stdout=out,
                                stderr=err, env=self.env(**extra_env), cwd=self.tmp)
        return self.game

    def path(self, name):
        return os.path.join(self.tmp, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expect_ended(s, timeout=30):
    got = s.wait_exit(timeout)
    out, err = s.output()
    assert got == 0, f"status {got}; stdout {out!r} stderr {err!r}"
    assert not err, err
    assert wait_for(lambda: not s.windows(), 5, 0.1), "the window is still there"


def time_of(replay):
    """The time of day a replay was seeded with, as volley-sim --time takes it."""
    h, m, sec, hh = read(replay)[10:14]
    return f"{h:02}:{m:02}:{sec:02}.{hh:02}"


def sim_trace(sim, *args):
    out = args[-1]
    r = subprocess.run([sim, "--quiet", *args], capture_output=True, timeout=60)
    assert r.returncode == 0 and not r.stderr, r
    return read(out)


def phases(trace):
    return [line.split(b'"name":"')[1].split(b'"')[0] for line in trace.splitlines()
            if line.startswith(b'{"ev":"phase"')]


def settings_file():
    """The settings in the test's own Wine folder: %APPDATA%, which Wine sets itself."""
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(),
                        "AppData", "Roaming", "volley", "settings")


def case_play(s, sim):
    """A point played on xdotool's keys, a key to end the winner's pause, Alt+M at the next serve
    (kept in %APPDATA%, never seen by the game), Escape: status 0, and the trace is the
    recording's in the Linux volley-sim."""
    s.start(args=["--trace", "game.jsonl", "--record", "game.rpl"])
    win = s.find_window(timeout=20)
    time.sleep(1)
    s.key("space", "q", "q", "q")
    assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 20), "no winner text"
    time.sleep(4)  # past the sweep
    s.key("x")
    time.sleep(0.5)
    s.key("alt+m")
    time.sleep(0.3)
    s.key("Escape")
    expect_ended(s)
    trace = read(s.path("game.jsonl"))
    assert phases(trace) == [b"serve", b"rally", b"computer_scores", b"serve"], phases(trace)
    assert trace.endswith(b'{"ev":"exit","status":0}\n'), trace[-200:]
    replayed = sim_trace(sim, "--replay", s.path("game.rpl"), "--trace", s.path("sim.jsonl"))
    assert replayed == trace, "the Linux volley-sim gives another trace on the replay"
    assert b"mute=yes\n" in read(settings_file()), read(settings_file())


def case_redirected(s, sim):
    """Keys piped to standard input, among them the bytes a text mode would change (CR LF,
    0x1A), and the trace on standard output: the same trace as the Linux volley-sim's on the
    same bytes at the same time of day, and the tones reach the sound server through Wine."""
    keys = bytearray(read(os.path.join(HERE, "..", "sim", "keys", "double_hit.keys")))
    keys[100:103] = b"\r\n\x1a"  # in the rally, where each read is a frame's
    with open(s.path("keys"), "wb") as f:
        f.write(keys)
    reader = FifoReader(s.pulse_fifo)
    reader.start()
    with open(s.path("keys"), "rb") as f:
        # The trace on standard output: its line ends stay LF.
        s.start(stdin=f, args=["--trace", "-", "--record", "game.rpl"])
        expect_ended(s)
    time.sleep(0.5)
    reader.stop = True
    trace = s.output()[0]
    for byte in b"\r\n\x1a":
        assert b'"key":[%d]' % byte in trace, f"byte {byte} never reached the game"
    want = sim_trace(sim, "--time", time_of(s.path("game.rpl")), "--keys", s.path("keys"),
                     "--trace", s.path("sim.jsonl"))
    assert trace == want, "the Linux volley-sim gives another trace on the same keys"
    # The first tone the trace asks for is heard, at its pitch.
    tones = [line for line in trace.splitlines() if line.startswith(b'{"ev":"tone"')]
    sound = reader.samples()
    runs = sound_runs(sound)
    assert runs, f"no sound reached the sound server ({sound.size} samples, all silent)"
    first_hz = int(tones[0].split(b'"hz":')[1].split(b",")[0])
    a, b = runs[0]
    got = crossing_hz(sound, a + 48, b - 48)
    assert abs(got - first_hz) < first_hz * 0.02, f"{got:.1f} Hz, not {first_hz}"


def case_closed(s, sim):
    """The window closed by the window manager in a rally whose keys come from a pipe that
    stays open: status 0 at once (the thread that reads the pipe does not hold the program),
    and the recording replays to the trace."""
    s.start(stdin=subprocess.PIPE, args=["--trace", "game.jsonl", "--record", "game.rpl"])
    s.game.stdin.write(b" " + b"." * 500)  # a serve and 500 rally frames, then nothing more
    s.game.stdin.flush()
    win = s.find_window(timeout=20)
    time.sleep(2)
    s.xdotool("windowfocus", "--sync", win)
    s.key("ctrl+alt+Escape")  # the window manager's close
    expect_ended(s, timeout=10)
    trace = read(s.path("game.jsonl"))
    assert b'"n":500,' in trace and trace.endswith(b'{"ev":"exit","status":0}\n'), trace[-300:]
    assert sim_trace(sim, "--replay", s.path("game.rpl"), "--trace", s.path("sim.jsonl")) == trace


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    exe, sim, name = sys.argv[1:4]
    if not (WINE and os.environ.get("VOLLEY_WINE_DISPLAY") and os.environ.get("WINEPREFIX")):
        print("skipped: run through scripts/windows-test.sh, which starts Wine's display")
        sys.exit(77)
    # Each case starts with the defaults, and leaves them: a case that muted must not mute the
    # next.
    settings = settings_file()
    try:
        if os.path.exists(settings):
            os.remove(settings)
        with WineSession(exe, pulse=name == "redirected") as s:
            CASES[name](s, sim)
    finally:
        if os.path.exists(settings):
            os.remove(settings)
    print(name, "passed")


if __name__ == "__main__":
    main()
