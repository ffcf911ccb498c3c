# End-to-end tests of the real volley binary: a private Xvfb, keys by xdotool, screenshots by
# ImageMagick. Usage: window_test.py VOLLEY CLOSE_HELPER CASE (CASE as in CASES below).
import os
import pty
import select
import signal
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import FifoReader, Session  # noqa: E402

W, H = 640, 350


def court(ball=(25, 160), player_y=160, computer_y=160):
    """The expected picture: True where white."""
    p = np.zeros((H, W), dtype=bool)
    p[3:9, 10:] = True
    p[302:308, 10:] = True
    p[player_y - 12:player_y + 13, 15:20] = True
    p[computer_y - 12:computer_y + 13, 623:628] = True
    bx, by = ball
    p[by - 2:by + 3, bx - 2:bx + 3] = True
    return p


def letterbox(w, h):
    if w * 3 > h * 4:
        pw = round(h * 4 / 3)
        return (w - pw) // 2, 0, pw, h
    ph = round(w * 3 / 4)
    return 0, (h - ph) // 2, w, ph


def sample(shot, xs, ys):
    """Window pixels at the centres of source pixels (arrays of source x and y)."""
    rx, ry, rw, rh = letterbox(shot.shape[1], shot.shape[0])
    wx = (rx + (xs + 0.5) * rw / W).astype(int)
    wy = (ry + (ys + 0.5) * rh / H).astype(int)
    return shot[wy, wx]


def check_picture(shot, expected):
    """Every source pixel away from an edge shows its colour exactly; the bars are black."""
    pad = np.pad(expected, 1, mode="edge")
    uniform = np.ones_like(expected)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            uniform &= pad[dy:dy + H, dx:dx + W] == expected
    ys, xs = np.nonzero(uniform)
    got = sample(shot, xs, ys)
    want = np.where(expected[ys, xs], 255, 0)[:, None]
    wrong = np.abs(got.astype(int) - want).max(axis=1) > 2
    assert not wrong.any(), (f"{wrong.sum()} source pixels wrong, first at "
                             f"{list(zip(xs[wrong][:5], ys[wrong][:5]))}")
    rx, ry, rw, rh = letterbox(shot.shape[1], shot.shape[0])
    bars = np.ones(shot.shape[:2], dtype=bool)
    bars[ry:ry + rh, rx:rx + rw] = False
    assert shot[bars].max(initial=0) == 0, "letterbox bars are not black"


def expect_picture(s, win, expected, name="shot", timeout=5):
    """The window shows `expected` within `timeout` (the first picture may still be on its way)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            check_picture(s.screenshot(win, name), expected)
            return
        except AssertionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def white(shot, x0, y0, x1, y1):
    """How many source pixels in the box [x0, x1) x [y0, y1) show white."""
    ys, xs = np.mgrid[y0:y1, x0:x1]
    return int((sample(shot, xs.ravel(), ys.ravel()).min(axis=1) > 200).sum())


def winner_text_shown(shot, column):
    x = 8 * (column - 1)
    return white(shot, x, 322, x + 112, 336) > 0


def ball_x(shot):
    """Centre column of the ball: the white pixels of the play area between the paddles."""
    ys, xs = np.mgrid[9:302, 21:621]
    lit = sample(shot, xs.ravel(), ys.ravel()).min(axis=1) > 200
    assert lit.any(), "no ball in the picture"
    return xs.ravel()[lit].mean()


def wait_for(what, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(step)
    return False


def expect_ended(s, status=0, timeout=10):
    got = s.wait_exit(timeout)
    out, err = s.output()
    assert got == status, f"status {got}, wanted {status}; stdout {out!r} stderr {err!r}"
    assert not s.windows(), "the window is still there"
    return out, err


def play_point(s, win):
    """Serve along row 160 and move the paddle away: the computer wins the point in ~6 s."""
    s.key("space", "q", "q", "q")
    assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 20), "no winner text"


# The cases.

def case_court(s):
    s.start()
    win = s.find_window()
    assert s.window_size(win) == (1280, 960), s.window_size(win)
    expect_picture(s, win, court(), "court")
    s.key("Escape")
    expect_ended(s)


def case_space_escape(s):
    s.start()
    win = s.find_window()
    s.key("space")
    time.sleep(0.3)
    t0 = time.monotonic()
    x1 = ball_x(s.screenshot(win))
    t1 = time.monotonic()
    time.sleep(0.5)
    t2 = time.monotonic()
    x2 = ball_x(s.screenshot(win))
    t3 = time.monotonic()
    # 0.2 pixels a frame at 1000 frames a second: 200 pixels a second, within what the
    # screenshots' own durations leave open.
    assert 200 * (t2 - t1) * 0.8 - 2 < x2 - x1 < 200 * (t3 - t0) * 1.2 + 2, (x1, x2, t3 - t0)
    s.key("Escape")
    expect_ended(s)


def case_point_ctrl_minus(s):
    s.start()
    win = s.find_window()
    play_point(s, win)
    s.key("ctrl+minus")
    expect_ended(s, timeout=15)  # the sweep plays out first


def case_pause_escape_continues(s):
    s.start()
    win = s.find_window()
    play_point(s, win)
    # Alt+Enter is the window's: at the pause, where every key continues, nothing happens.
    s.key("alt+Return", "alt+Return")
    time.sleep(5)  # past the sweep
    shot = s.screenshot(win)
    assert winner_text_shown(shot, 64), "Alt+Enter reached the game"
    assert s.game.poll() is None
    s.key("Escape")
    assert wait_for(lambda: not winner_text_shown(s.screenshot(win), 64), 5), "still paused"
    # A new serve: the ball in front of the computer's paddle, which did not move.
    expect_picture(s, win, court(ball=(618, 160), player_y=130))
    assert s.game.poll() is None
    s.key("Escape")
    expect_ended(s)


def case_resize(s):
    log = os.path.join(s.tmp, "stats")
    s.start(VOLLEY_STATS=log)
    win = s.find_window()
    s.xdotool("windowmove", "--sync", win, "0", "0")  # wholly on the screen, for import
    for w, h in ((1000, 1000), (1920, 1080), (700, 500)):
        s.xdotool("windowsize", "--sync", win, str(w), str(h))
        assert wait_for(lambda: s.window_size(win) == (w, h), 5), s.window_size(win)
        expect_picture(s, win, court(), f"{w}x{h}")
    # Alt+Enter asks for full screen and back (only a window manager can grant it here).
    s.key("alt+Return", "alt+Return")
    expect_picture(s, win, court(), "back")
    s.key("Escape")
    expect_ended(s)
    with open(log) as f:
        seen = [line.split()[0] for line in f if line.split()[0] in ("key", "fullscreen", "windowed")]
    assert seen == ["fullscreen", "windowed", "key"], seen


def case_no_display(s):
    s.start()
    out, err = expect_ended(s, 255)
    assert out == b"\nIllegal function call in volley at set_screen_mode\n", out
    assert b"window" in err, err
    # On a terminal the report waits for a key, in raw mode, and discards keys typed before.
    master, slave = pty.openpty()
    p = subprocess.Popen([s.volley], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                         env=s.env(), start_new_session=True)
    os.close(slave)
    try:
        seen = b""
        deadline = time.monotonic() + 10
        while b"Press any key to return to system" not in seen:
            assert time.monotonic() < deadline, seen
            if select.select([master], [], [], 0.5)[0]:
                seen += os.read(master, 1024)
        time.sleep(1.0)
        assert p.poll() is None, "did not wait for a key"
        os.write(master, b"x")  # one key, no Enter: raw mode
        assert p.wait(timeout=10) == 255
        while select.select([master], [], [], 0.2)[0]:
            try:
                seen += os.read(master, 1024)
            except OSError:
                break
        assert seen.endswith(b"system\r\n"), seen
        assert seen.startswith(b"\r\nIllegal function call in volley at set_screen_mode\r\n"), seen
    finally:
        if p.poll() is None:
            p.kill()
        os.close(master)


def case_redirected(s):
    # Input from a pipe that ends: a space serves, the end of input ends the program.
    s.start(stdin=subprocess.PIPE)
    s.find_window()
    s.game.stdin.write(b" ")
    s.game.stdin.close()
    expect_ended(s)
    # From a regular file.
    path = os.path.join(s.tmp, "keys")
    with open(path, "wb") as f:
        f.write(b"aq qqqqqqqqqq")
    with open(path, "rb") as f:
        s.start(stdin=f)
        expect_ended(s)
    # While a pipe stays open, the window's keys are ignored: Escape does nothing.
    s.start(stdin=subprocess.PIPE)
    s.find_window()
    s.key("Escape")
    time.sleep(1)
    assert s.game.poll() is None, "a window key reached the game"
    s.game.stdin.write(b"\x1b")
    s.game.stdin.flush()
    expect_ended(s)


def case_signals(s, close_helper):
    for sig, serve_first in ((signal.SIGTERM, False), (signal.SIGINT, True)):
        s.start()
        win = s.find_window()
        if serve_first:
            s.key("space")
            time.sleep(0.5)
        s.game.send_signal(sig)
        expect_ended(s)
    # The window manager's close button.
    s.start()
    win = s.find_window()
    subprocess.run([close_helper, win], env=s.env(), check=True, timeout=10)
    expect_ended(s)


def case_keys(s):
    log = os.path.join(s.tmp, "stats")
    s.start(VOLLEY_STATS=log)
    s.find_window()
    strokes = [("a", "61"), ("shift+a", "41"), ("ctrl+minus", "1f"), ("ctrl+shift+minus", "1f"),
               ("ctrl+c", "03"), ("F1", "003b"), ("F12", "0086"), ("Up", "0048"),
               ("ctrl+Left", "0073"), ("alt+q", "0010"), ("shift+Tab", "000f"),
               ("Return", "0d"), ("ctrl+Return", "0a"), ("BackSpace", "08"), ("KP_Home", "0047"),
               ("bracketleft", "5b"), ("Caps_Lock", None), ("q", "51"), ("Caps_Lock", None),
               ("Shift_L", None), ("space", "20")]
    for k, _ in strokes:
        s.key(k)
    time.sleep(0.3)
    s.key("Escape")
    expect_ended(s)
    with open(log) as f:
        keys = [line.split()[3] for line in f if line.startswith("key ")]
    want = [code for _, code in strokes if code] + ["1b"]
    assert keys == want, f"{keys} != {want}"


RATE = 48000
PERIOD_S = 2_048_000 / 1_193_182_000  # one tone period: 1/32 of a clock tick
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


def sound_runs(x, min_gap=0.005 * RATE):
    """[first, end) samples of each run of sound parted from the next by min_gap of silence."""
    lit = np.nonzero(x)[0]
    if lit.size == 0:
        return []
    breaks = np.nonzero(np.diff(lit) > min_gap)[0]
    starts = np.concatenate(([lit[0]], lit[breaks + 1]))
    ends = np.concatenate((lit[breaks], [lit[-1]])) + 1
    return list(zip(starts, ends))


def crossing_hz(x, a, b):
    """A square wave's frequency from its sign changes in [a, b)."""
    s = np.sign(x[a:b])
    s = s[s != 0]
    changes = np.count_nonzero(np.diff(s))
    return changes / 2 / ((b - a) / RATE)


def case_double_hit(s):
    # The rally of volley-sim's double-hit case, from a file at its time of day: frame 5963
    # meets the paddle's corner and asks for 270 Hz and 300 Hz.
    keys = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim", "keys",
                        "double_hit.keys")
    if not os.path.exists(FAKETIME_LIB):
        print("double_hit skipped: libfaketime is not installed")
        sys.exit(77)
    # libfaketime's and AddressSanitizer's wrappers of the thread waits break each other.
    linked = subprocess.run(["ldd", s.volley], capture_output=True, text=True).stdout
    if "libasan" in linked:
        print("double_hit skipped: libfaketime does not work with a sanitized build")
        sys.exit(77)
    reader = FifoReader(s.pulse_fifo)
    reader.start()
    log = os.path.join(s.tmp, "stats")
    # The sound server holds 50 ms of the game's sound, not a desktop's 11: a loaded (virtual)
    # machine that stalls the game's sound thread for a few milliseconds then leaves no gap. The
    # game's own timing does not change with it: its samples are placed by its sample clock, and
    # their delay is constant, only longer.
    with open(keys, "rb") as f:
        s.start(stdin=f, VOLLEY_STATS=log, LD_PRELOAD=FAKETIME_LIB,
                FAKETIME="2024-01-01 13:50:42.14", DONT_FAKE_MONOTONIC="1",
                PULSE_LATENCY_MSEC="50")
        expect_ended(s, timeout=20)
    time.sleep(0.5)
    reader.stop = True
    x = reader.samples()
    with open(log) as f:
        entries = [line.split() for line in f]
    frames = {int(e[2]): int(e[1]) for e in entries if e[0] == "frame"}
    tones = [int(e[2]) for e in entries if e[0] == "tone"]
    assert len(tones) == 3, tones
    # The game held the frame while the first tone sounded, until it had one period left.
    hold_ms = (frames[5963] - frames[5962]) / 1e6
    want_ms = 65 * PERIOD_S * 1000 + 1
    assert abs(hold_ms - want_ms) < 3, f"frame 5963 took {hold_ms:.1f} ms, not {want_ms:.1f}"
    assert abs((frames[5964] - frames[5963]) / 1e6 - 1) < 3, "the next frame is a millisecond"
    # The sound: the computer's return, then the two tones as one run, each 66 periods.
    runs = sound_runs(x)
    assert len(runs) == 2, [(a / RATE, (b - a) / RATE) for a, b in runs]
    (b0, b1), (d0, d1) = runs
    assert abs((b1 - b0) / RATE - 66 * PERIOD_S) < 0.001, (b1 - b0) / RATE
    assert abs((d1 - d0) / RATE - 132 * PERIOD_S) < 0.001, f"{(d1 - d0) / RATE:.4f} s, a gap?"
    half = d0 + round(66 * PERIOD_S * RATE)
    for a, b, hz in ((d0, half, 270), (half, d1, 300)):
        got = crossing_hz(x, a + 48, b - 48)
        assert abs(got - hz) < hz * 0.01, f"{got:.1f} Hz, not {hz}"
    # Both heard with the same delay after the moment they were asked for.
    played = (d0 - b0) / RATE
    planned = (tones[1] - tones[0]) / 1_193_182_000
    assert abs(played - planned) < 0.002, f"played {played:.4f} s apart, planned {planned:.4f}"


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


SOUND_CASES = ("double_hit",)


def main():
    volley, close_helper, name = sys.argv[1], sys.argv[2], sys.argv[3]
    with Session(volley, display=name != "no_display", pulse=name in SOUND_CASES,
                 realtime=name in SOUND_CASES) as s:
        fn = CASES[name]
        if name == "signals":
            fn(s, close_helper)
        else:
            fn(s)
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
