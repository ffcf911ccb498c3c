# The real volley under Xvfb: its recordings (piped keys, xdotool keys, every end) replay to the
# same trace in volley-sim and in volley --play; bad replays and options are refused.
# A game stepped through libvolley is played back by both programs as well.
# Usage: replay_window_test.py VOLLEY VOLLEY_SIM CLOSE_HELPER CASE [LIBVOLLEY]
import ctypes
import json
import os
import signal
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sdl"))
from xsession import Session, read_ppm  # noqa: E402
from window_test import court, check_picture, sample, wait_for, winner_text_shown  # noqa: E402

import numpy as np  # noqa: E402

AT_READ, AT_TONE, AT_FRAME_END = 0, 1, 2


def replay_ending(path):
    """(how, where, reads) from a replay's end record."""
    b = open(path, "rb").read()
    i = 14

    def varint():
        nonlocal i
        v = shift = 0
        while True:
            c = b[i]
            i += 1
            v |= (c & 0x7F) << shift
            shift += 7
            if not c & 0x80:
                return v

    while True:
        tag = b[i]
        i += 1
        if tag == 0xFF:
            how = b[i]
            i += 1
            return how, varint(), varint()
        i += tag & 0x0F
        for _ in range(3 if tag & 0x10 else 1):
            varint()


class Replays:
    def __init__(self, s, volley, sim, close_helper):
        self.s, self.volley, self.sim, self.close_helper = s, volley, sim, close_helper
        self.n = 0

    def path(self, name):
        return os.path.join(self.s.tmp, name)

    def record(self, drive, stdin=subprocess.DEVNULL, status=0):
        """Plays a game with --record and --trace; returns the replay's and the trace's paths."""
        self.n += 1
        replay, trace = self.path(f"game{self.n}.vrp"), self.path(f"recorded{self.n}.jsonl")
        self.s.start(stdin=stdin, args=["--record", replay, "--trace", trace])
        drive(self.s)
        got = self.s.wait_exit(30)
        assert got == status, (got, self.s.output())
        return replay, trace

    def wait_phase(self, name, timeout=30):
        """Until the game being recorded has entered phase `name`: its trace, written into the
        temporary beside the trace's name, is flushed at each phase, so this is the moment the
        game got there, not when a screenshot (slow on a loaded machine) shows it."""
        folder, trace = os.path.split(self.path(f"recorded{self.n}.jsonl"))
        needle = b'{"ev":"phase","name":"' + name.encode() + b'"}'

        def entered():
            for f in os.listdir(folder):
                if f.startswith(f".{trace}."):
                    try:
                        if needle in read(os.path.join(folder, f)):
                            return True
                    except FileNotFoundError:
                        pass
            return False

        assert wait_for(entered, timeout, step=0.01), f"the game never reached {name}"

    def sim_trace(self, replay):
        trace = replay + ".sim.jsonl"
        r = subprocess.run([self.sim, "--replay", replay, "--trace", trace, "--quiet"],
                           capture_output=True, timeout=60)
        assert r.returncode in (0, 255) and not r.stderr, r
        return read(trace)

    def play_trace(self, replay, during=None):
        trace = replay + ".play.jsonl"
        self.s.start(args=["--play", replay, "--trace", trace])
        if during:
            during(self.s)
        got = self.s.wait_exit(60)
        assert got == 0, (got, self.s.output())
        return read(trace)

    def check_replays(self, replay, trace, ending, during_play=None):
        recorded = read(trace)
        assert recorded.endswith(b'{"ev":"exit","status":0}\n'), recorded[-200:]
        assert replay_ending(replay)[0] == ending, (replay_ending(replay), ending)
        assert self.sim_trace(replay) == recorded, "volley-sim --replay gave another trace"
        assert self.play_trace(replay, during_play) == recorded, "volley --play gave another trace"
        return recorded


def read(path):
    with open(path, "rb") as f:
        return f.read()


def phases(trace):
    return [line.split(b'"name":"')[1].split(b'"')[0] for line in trace.splitlines()
            if line.startswith(b'{"ev":"phase"')]


# The cases.

def case_redirected(r):
    keys = b"q " + b"." * 2500 + b"qqaa" + b"." * 500 + b"\x1b"

    def drive(s):
        s.game.stdin.write(keys)
        s.game.stdin.close()

    replay, trace = r.record(drive, stdin=subprocess.PIPE)
    assert replay_ending(replay) == (AT_READ, 0, len(keys)), replay_ending(replay)
    recorded = r.check_replays(replay, trace, AT_READ)
    assert phases(recorded) == [b"serve", b"rally"], phases(recorded)
    # The input ends before Escape: the replay ends there too.
    keys = b"a " + b"." * 1000

    def drive_short(s):
        s.game.stdin.write(keys)
        s.game.stdin.close()

    replay, trace = r.record(drive_short, stdin=subprocess.PIPE)
    assert replay_ending(replay) == (AT_READ, 0, len(keys))
    r.check_replays(replay, trace, AT_READ)


def case_keyboard(r):
    """A point for the computer, the pause, a second serve; played back while keys are typed."""
    def drive(s):
        win = s.find_window()
        time.sleep(3)  # the serve waits: its pace must come back in --play
        s.key("space", "q", "q", "q")
        assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 20), "no winner text"
        time.sleep(4)  # past the sweep
        s.key("x")
        time.sleep(0.5)
        s.key("a", "space")
        time.sleep(0.7)
        s.key("Up", "q")
        time.sleep(0.3)
        s.key("Escape")

    replay, trace = r.record(drive)

    def during_play(s):
        win = s.find_window()
        time.sleep(1)
        # Still at the serve, two seconds before the recorded space: the ball has not moved.
        check_picture(s.screenshot(win), court())
        # The game's keys are ignored, a pause and play again change no event: the trace below
        # still equals the recording's.
        s.key("q", "a", "space")
        time.sleep(0.5)
        s.key("space")

    recorded = r.check_replays(replay, trace, AT_READ, during_play)
    assert phases(recorded) == [b"serve", b"rally", b"computer_scores", b"serve", b"rally"], \
        phases(recorded)


def case_stops(r):
    """SIGTERM in a rally, SIGINT in the sweep, the window closed at the serve."""
    def sigterm_in_rally(s):
        s.find_window()
        s.key("space")
        r.wait_phase("rally")
        time.sleep(1)  # the rally lasts some 6 s
        s.game.send_signal(signal.SIGTERM)

    replay, trace = r.record(sigterm_in_rally)
    r.check_replays(replay, trace, AT_FRAME_END)

    def sigint_in_sweep(s):
        s.find_window()
        s.key("space", "q", "q", "q")
        r.wait_phase("computer_scores")  # the point's end: the sweep begins, 3.6 s of it
        time.sleep(0.3)
        s.game.send_signal(signal.SIGINT)

    replay, trace = r.record(sigint_in_sweep)
    recorded = r.check_replays(replay, trace, AT_TONE)
    sweep = recorded.split(b'"name":"computer_scores"')[1].count(b'"ev":"tone"')
    assert 0 < sweep < 701, f"{sweep} tones of the sweep: not stopped inside it"

    def close_at_serve(s):
        win = s.find_window()
        s.key("a")
        time.sleep(0.3)
        subprocess.run([r.close_helper, win], env=s.env(), check=True, timeout=10)

    replay, trace = r.record(close_at_serve)
    r.check_replays(replay, trace, AT_READ)


def case_play_stops(r):
    """Escape or closing the window stops --play long before the replay's end."""
    keys = b"a " + b"." * 20000

    def drive(s):
        s.game.stdin.write(keys)
        s.game.stdin.close()

    replay, trace = r.record(drive, stdin=subprocess.PIPE)
    for stop in ("Escape", "close"):
        r.s.start(args=["--play", replay])
        win = r.s.find_window()
        time.sleep(0.5)
        assert r.s.game.poll() is None
        if stop == "Escape":
            r.s.key("Escape")
        else:
            subprocess.run([r.close_helper, win], env=r.s.env(), check=True, timeout=10)
        assert r.s.wait_exit(5) == 0, r.s.output()


def varint(v):
    out = b""
    while v >= 0x80:
        out += bytes([v & 0x7F | 0x80])
        v >>= 7
    return out + bytes([v])


def all_due_replay(reads):
    """A replay of `reads` empty reads all due at time 0, at the serve: played, they never wait."""
    body = b"VOLLEYRP" + struct.pack("<H", 1) + bytes([12, 0, 0, 0])
    body += b"\x10" + varint(reads) + varint(0) + varint(0)
    body += b"\xff\x00" + varint(0) + varint(reads)
    body += b"VEND" + struct.pack("<I", len(body))
    return body + struct.pack("<I", zlib.crc32(body))


def case_play_overdue(r):
    """A replay whose reads are all overdue keeps the game busy for many seconds without one
    wait: Escape, the window's close, SIGINT and SIGTERM still end it at once."""
    replay = r.path("overdue.vrp")
    with open(replay, "wb") as f:
        f.write(all_due_replay(200_000_000))
    for stop in ("Escape", "close", signal.SIGINT, signal.SIGTERM):
        r.s.start(args=["--play", replay])
        win = r.s.find_window()
        time.sleep(1)
        assert r.s.game.poll() is None, f"{stop}: ended before the stop"
        if stop == "Escape":
            r.s.key("Escape")
        elif stop == "close":
            subprocess.run([r.close_helper, win], env=r.s.env(), check=True, timeout=10)
        else:
            r.s.game.send_signal(stop)
        try:
            got = r.s.wait_exit(5)  # a bound that only catches the hang; it takes milliseconds
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{stop}: still running 5 s after the stop")
        assert got == 0, (stop, got, r.s.output())


def case_refusals(r):
    """Bad replays and bad options: one line, status 2, and no attempt at a window (there is no
    display here, which would give the fault report's 255)."""
    s = r.s
    good = r.path("good.vrp")
    subprocess.run([r.sim, "--keys", "-", "--record", good, "--quiet"], input=b"a " + b"." * 300,
                   check=True, timeout=30)
    data = read(good)
    bad = {
        "keys.vrp": (b"a q\x1b", "is not a Volley replay"),
        "cut.vrp": (data[:-3], "is truncated (its end marker is missing)"),
        "damaged.vrp": (data[:20] + bytes([data[20] ^ 4]) + data[21:], "is corrupt (checksum mismatch)"),
        "newer.vrp": (data[:8] + b"\x02\x00" + data[10:], "is a replay of version 2; this program reads version 1"),
    }
    for name, (content, problem) in bad.items():
        path = r.path(name)
        with open(path, "wb") as f:
            f.write(content)
        p = subprocess.run([r.volley, "--play", path, "--trace", path + ".jsonl"], env=s.env(),
                           capture_output=True, timeout=10)
        assert p.returncode == 2, (name, p)
        assert p.stderr == f"volley: {path} {problem}\n".encode(), (name, p.stderr)
        assert not os.path.exists(path + ".jsonl"), f"{name}: a trace was begun"
    usage = (b" (usage: volley [--fullscreen | --windowed] [--volume N] [--mute] "
             b"[--record FILE | --play FILE [--paused] [--state FILE]] [--trace FILE] | --help | "
             b"--version)\n")
    for args, line in (
            (["--bogus"], b"volley: unknown option '--bogus'" + usage),
            (["game.vrp"], b"volley: unexpected argument 'game.vrp'" + usage),
            (["--record"], b"volley: option --record needs a file name" + usage),
            (["--fullscreen=yes"], b"volley: option --fullscreen takes no value" + usage),
            (["--record", "a", "--play", "b"], b"volley: --record and --play cannot be used together" + usage),
            (["--paused"], b"volley: --paused is for a replay: it needs --play" + usage),
            (["--state", "s.json"], b"volley: --state is for a replay: it needs --play" + usage),
            (["--play", r.path("none.vrp")],
             f"volley: cannot read replay {r.path('none.vrp')}: No such file or directory\n".encode()),
            (["--record", r.path("no/such/dir.vrp")],
             f"volley: cannot write {r.path('no/such/dir.vrp')}: No such file or directory\n".encode())):
        p = subprocess.run([r.volley, *args], env=s.env(), capture_output=True, timeout=10)
        assert (p.returncode, p.stderr, p.stdout) == (2, line, b""), (args, p)
    p = subprocess.run([r.volley, "--help"], env=s.env(), capture_output=True, timeout=10)
    assert p.returncode == 0 and p.stdout.startswith(b"Usage: volley") and b"--play FILE" in p.stdout, p
    p = subprocess.run([r.volley, "--version"], env=s.env(), capture_output=True, timeout=10)
    assert p.returncode == 0 and p.stdout.startswith(b"volley "), p
    # Written to a full disk: an error, not a text shown.
    for option in ("--help", "--version"):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([r.volley, option], env=s.env(), stdout=full,
                               stderr=subprocess.PIPE, timeout=10)
        assert (p.returncode, p.stderr) == (
            2, b"volley: cannot write to standard output: No space left on device\n"), (option, p)
    # One file named twice where one is written: refused before anything is opened for writing.
    keys, trace = r.path("k.keys"), r.path("t.jsonl")
    with open(keys, "wb") as f:
        f.write(b"a q")
    for args, stdin, line in (
            (["--record", keys], keys, f"standard input and --record {keys}"),
            (["--play", good, "--trace", good], None, f"--play {good} and --trace {good}"),
            (["--trace", trace, "--record", os.path.join(s.tmp, ".", "t.jsonl")], None,
             f"--record {os.path.join(s.tmp, '.', 't.jsonl')} and --trace {trace}")):
        before = {path: read(path) for path in (keys, good)}
        with open(stdin or os.devnull, "rb") as inp:
            p = subprocess.run([r.volley, *args], env=s.env(), stdin=inp, capture_output=True,
                               timeout=10)
        assert (p.returncode, p.stderr) == (2, f"volley: {line} name the same file\n".encode()), p
        assert {path: read(path) for path in (keys, good)} == before, args
        assert not os.path.exists(trace), args


def case_fullscreen(r):
    log = r.path("stats")
    r.s.start(args=["--fullscreen"], VOLLEY_STATS=log)
    r.s.find_window()
    r.s.key("Escape")
    assert r.s.wait_exit(10) == 0, r.s.output()
    with open(log) as f:
        notes = [line.split()[0] for line in f]
    assert "fullscreen" in notes, notes
    # Without the option the window starts as a window.
    r.s.start(VOLLEY_STATS=log)
    r.s.find_window()
    r.s.key("Escape")
    assert r.s.wait_exit(10) == 0
    with open(log) as f:
        assert "fullscreen" not in [line.split()[0] for line in f]


def case_stepped(r):
    """A replay that a program made by stepping the game through the library plays in the window
    as in volley-sim: a serve, a rally with moves, Escape."""
    lib_path = sys.argv[5]
    if "libasan" in subprocess.run(["ldd", lib_path], capture_output=True, text=True).stdout:
        print("stepped skipped: a sanitized library cannot be loaded into this interpreter")
        sys.exit(77)
    lib = ctypes.CDLL(lib_path)
    lib.volley_new.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.volley_step.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    lib.volley_save_replay.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.volley_free.argtypes = [ctypes.c_void_p]
    game = ctypes.c_void_p()
    assert lib.volley_new(b"10:00:00.00", ctypes.byref(game)) == 0
    keys = [b"a", b" "] + [b""] * 1500 + [b"q", b"q", b"a"] + [b""] * 700 + [b"\x1b"]
    for key in keys:
        assert lib.volley_step(game, key, len(key), None) == 0, key
    replay = r.path("stepped.vrp").encode()
    assert lib.volley_save_replay(game, replay) == 0
    lib.volley_free(game)
    played = r.play_trace(replay.decode())
    assert played == r.sim_trace(replay.decode()), "volley --play gave another trace"
    assert phases(played) == [b"serve", b"rally"], phases(played)
    assert played.endswith(b'{"ev":"exit","status":0}\n'), played[-200:]


# The replay player's cases: a game of three points made by volley-sim, watched in the window.
TIME_PER_SECOND = 1_193_182_000
PLAYER_KEYS = (b"a " + b"." * 6500 + b"k") * 3


def player_replay(r):
    replay = r.path("player.vrp")
    subprocess.run([r.sim, "--keys", "-", "--record", replay, "--time", "12:34:56.78", "--quiet"],
                   input=PLAYER_KEYS, check=True, timeout=60)
    return replay


def sim_at(r, replay, position, name):
    """volley-sim --replay --to at a position of the timeline: its state and its screen (RGB)."""
    ns = -(-position * 1_000_000_000 // TIME_PER_SECOND)  # rounded up: the same moment's game
    state, png = r.path(name + ".json"), r.path(name + ".png")
    subprocess.run([r.sim, "--replay", replay, "--to", f"{ns // 10**9}.{ns % 10**9:09d}",
                    "--state", state, "--screenshot", png, "--quiet"], check=True, timeout=60)
    ppm = subprocess.run(["convert", png, "PPM:-"], check=True, capture_output=True,
                         timeout=30).stdout
    return json.loads(read(state)), read_ppm(ppm)


def check_screen(shot, expected):
    """Every source pixel whose neighbours share its colour shows that colour in the window."""
    h, w = expected.shape[:2]
    pad = np.pad(expected, ((1, 1), (1, 1), (0, 0)), mode="edge")
    uniform = np.ones((h, w), dtype=bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            uniform &= (pad[dy:dy + h, dx:dx + w] == expected).all(axis=2)
    ys, xs = np.nonzero(uniform)
    got = sample(shot, xs, ys).astype(int)
    wrong = np.abs(got - expected[ys, xs].astype(int)).max(axis=1) > 2
    assert not wrong.any(), (f"{wrong.sum()} source pixels wrong, first at "
                             f"{list(zip(xs[wrong][:5], ys[wrong][:5]))}")


def log_notes(path, kind):
    with open(path) as f:
        return [int(line.split()[2]) for line in f if line.split()[0] == kind]


def case_player_seeks(r):
    """Keys sent to a paused window seek and step it: the picture shown and the state left are
    volley-sim --to's at each moment the player says it stands, and a paused picture stands
    still."""
    replay = player_replay(r)
    log, state = r.path("seeks.log"), r.path("seeks.json")
    r.s.start(args=["--play", replay, "--paused", "--state", state], VOLLEY_STATS=log)
    win = r.s.find_window()
    shots = []

    def settle_and_shoot():
        """The picture once the keys are done with and their notice is gone: the same twice."""
        time.sleep(1.8)
        shot = r.s.screenshot(win)
        deadline = time.monotonic() + 30  # the sanitizers' build on a busy machine is slow
        while time.monotonic() < deadline:
            time.sleep(0.6)
            again = r.s.screenshot(win)
            if (again == shot).all():
                break
            shot = again
        shots.append(shot)

    r.s.key("Right", "Right", "Right")  # into the second point's serve, past the first point
    settle_and_shoot()
    time.sleep(1)
    assert (r.s.screenshot(win) == shots[0]).all(), "the paused picture moved"
    r.s.key("Left", "period", "period", "period", "comma")  # back into the first rally, frames
    settle_and_shoot()
    r.s.key("End", "Home", "Right")
    settle_and_shoot()
    r.s.key("Escape")
    assert r.s.wait_exit(10) == 0, r.s.output()

    positions = log_notes(log, "position")
    assert len(positions) == 11, positions
    # Right x3, Left, period x3, comma, End, Home, Right.
    assert positions[:4] == [5 * TIME_PER_SECOND, 10 * TIME_PER_SECOND, 15 * TIME_PER_SECOND,
                             10 * TIME_PER_SECOND], positions
    assert positions[4] < positions[5] < positions[6], positions
    assert positions[7] == positions[5], "a frame back is where the frame forward was"
    assert positions[8] > 20 * TIME_PER_SECOND and positions[9] == 0, positions
    assert positions[10] == 5 * TIME_PER_SECOND, positions
    for shot, at, name in ((shots[0], positions[2], "a"), (shots[1], positions[7], "b"),
                           (shots[2], positions[10], "c")):
        expected_state, expected_screen = sim_at(r, replay, at, name)
        check_screen(shot, expected_screen)
    assert json.loads(read(state)) == expected_state, (read(state), expected_state)
    frames_state, _ = sim_at(r, replay, positions[7], "b")
    assert frames_state["phase"] == "rally", frames_state


def case_player_trace(r):
    """Sought back and forth, paused and sped up, a replay played on to its end still writes
    volley-sim's trace, and closes the window with status 0; the speeds stop at 1/4x and 8x."""
    replay = player_replay(r)
    log, trace = r.path("trace.log"), r.path("played.jsonl")
    r.s.start(args=["--play", replay, "--paused", "--trace", trace], VOLLEY_STATS=log)
    r.s.find_window()
    r.s.key("Right", "Right", "space")  # ahead of all played: traced on the way
    time.sleep(0.5)
    r.s.key("Home", "minus", "minus", "minus", "equal", "equal", "equal", "equal", "equal",
            "equal", "equal", "period")  # back to the start, slower, then 8x; a frame, paused
    time.sleep(0.3)
    r.s.key("space")
    assert r.s.wait_exit(20) == 0, r.s.output()
    assert read(trace) == r.sim_trace(replay), "the player's trace is not volley-sim's"
    assert log_notes(log, "speed") == [-1, -2, -2, -1, 0, 1, 2, 3, 3, 3], log_notes(log, "speed")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    volley, sim, close_helper, name = sys.argv[1:5]
    with Session(volley, display=name != "refusals") as s:
        CASES[name](Replays(s, volley, sim, close_helper))
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
