# The real volley under Xvfb played with a gamepad: SDL's virtual joystick, loaded into it by
# the virtual_pad library and driven through a FIFO. The pad's keys reach the game as the trace
# shows, and a replay of the game gives the same trace in volley-sim.
# Usage: gamepad_window_test.py VOLLEY VOLLEY_SIM VIRTUAL_PAD CASE
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import wait_for, winner_text_shown  # noqa: E402
from xsession import Session  # noqa: E402

DELAY_S, RATE_HZ = 0.5, 10.9  # the typematic of src/common/typematic.h


class Pad:
    """The virtual pad inside volley: each command waits until volley has done it."""

    def __init__(self, s, fifo, log):
        self.s, self.fifo, self.log, self.done = s, fifo, log, 0
        self.out = None

    def send(self, *lines):
        if self.out is None:
            self.out = open(self.fifo, "w")  # waits for volley's side to open it
        for line in lines:
            self.out.write(line + "\n")
        self.out.flush()
        self.done += len(lines)
        deadline = time.monotonic() + 10
        while len(self.lines()) < self.done:
            assert time.monotonic() < deadline, f"the pad did not take {lines}"
            time.sleep(0.01)
        for line in self.lines()[-len(lines):]:
            assert line.split()[1] == "ok", line

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line for line in f.read().splitlines() if line]

    def tap(self, button):
        self.send(f"button {button} 1")
        time.sleep(0.05)
        self.send(f"button {button} 0")


def start(s, pad_lib):
    paths = {name: os.path.join(s.tmp, name) for name in ("pad", "pad.log", "stats", "game.vrp",
                                                          "game.jsonl")}
    os.mkfifo(paths["pad"])
    asan = os.environ.get("ASAN_OPTIONS", "")
    s.start(args=["--record", paths["game.vrp"], "--trace", paths["game.jsonl"]],
            LD_PRELOAD=pad_lib, VOLLEY_TEST_PAD=paths["pad"], VOLLEY_TEST_PAD_LOG=paths["pad.log"],
            VOLLEY_STATS=paths["stats"],
            ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
    s.find_window()
    return Pad(s, paths["pad"], paths["pad.log"]), paths


def finish(s, sim, paths, status=0, timeout=15):
    got = s.wait_exit(timeout)
    assert got == status, (got, s.output())
    with open(paths["stats"]) as f:
        log = [line.split() for line in f]
    with open(paths["game.jsonl"]) as f:
        trace = f.read()
    # The same game from its replay, headless: the keys were the game's own.
    sim_trace = paths["game.jsonl"] + ".sim"
    subprocess.run([sim, "--replay", paths["game.vrp"], "--trace", sim_trace, "--quiet"],
                   check=True, timeout=60)
    with open(sim_trace) as f:
        assert f.read() == trace, "volley-sim plays the replay otherwise"
    return log, [json.loads(line) for line in trace.splitlines()]


def keys_of(log):
    return [(int(e[1]), e[3]) for e in log if e[0] == "key"]


def case_play(s, sim, pad_lib):
    pad, paths = start(s, pad_lib)
    pad.send("attach")
    pad.tap("a")  # serves
    time.sleep(0.3)
    pad.send("button down 1")
    held_from = time.monotonic()
    time.sleep(1.2)
    pad.send("button down 0")
    held_s = time.monotonic() - held_from
    time.sleep(0.2)
    pad.send("button start 1")  # Escape: the end, in a rally
    time.sleep(1.0)  # held: it gives Escape once
    log, trace = finish(s, sim, paths)
    keys = keys_of(log)
    assert [k for _, k in keys if k != "61"] == ["20", "1b"], keys
    downs = [t for t, k in keys if k == "61"]
    repeats = 1 + int((held_s - DELAY_S) * RATE_HZ)
    assert len(downs) - 1 in (repeats - 1, repeats, repeats + 1), (len(downs), held_s)
    gaps = [(b - a) / 1e6 for a, b in zip(downs, downs[1:])]
    assert abs(gaps[0] - 500) < 25, gaps
    assert all(abs(g - 1000 / RATE_HZ) < 25 for g in gaps[1:]), gaps
    # Each reached the game: a frame read it, and the paddle moved down by as many steps.
    read = [f["key"] for f in trace if f["ev"] == "frame" and f["key"]]
    assert read == [[97]] * len(downs), read
    assert trace[-1] == {"ev": "exit", "status": 0}, trace[-1]


def case_hotplug(s, sim, pad_lib):
    # No pad at the start: the keyboard serves; a pad connected mid-rally plays at once.
    pad, paths = start(s, pad_lib)
    s.key("space")
    time.sleep(0.3)
    pad.send("attach")
    time.sleep(0.1)
    pad.tap("up")
    time.sleep(0.1)
    # Pulled out while down is held: no key held on, and the keyboard plays on.
    pad.send("button down 1")
    time.sleep(0.1)
    pad.send("detach")
    time.sleep(0.8)
    s.key("a")
    time.sleep(0.1)
    # Another pad, Start: Escape.
    pad.send("attach")
    time.sleep(0.1)
    pad.send("button start 1")  # the game ends on it
    log, trace = finish(s, sim, paths)
    assert [k for _, k in keys_of(log)] == ["20", "71", "61", "61", "1b"], keys_of(log)
    read = [f["key"] for f in trace if f["ev"] == "frame" and f["key"]]
    assert read == [[113], [97], [97]], read


def case_pause_quit(s, sim, pad_lib):
    # The serve and the paddle moved out of the ball's way by the left stick; at the point's
    # pause, Back is the quit key (31).
    pad, paths = start(s, pad_lib)
    win = s.find_window()
    pad.send("attach")
    pad.tap("a")
    # Each position held for 0.15 s, well short of the typematic delay: the game reads the stick's
    # position when it next looks, so a flick shorter than a late frame of a loaded machine would
    # never be seen at all.
    for _ in range(3):
        pad.send("stick -32767")
        time.sleep(0.15)
        pad.send("stick -3000")  # back near the middle, not quite at rest
        time.sleep(0.15)
    assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 20), "no winner text"
    pad.tap("back")
    log, trace = finish(s, sim, paths)
    assert [k for _, k in keys_of(log)] == ["20", "71", "71", "71", "1f"], keys_of(log)
    assert trace[-1] == {"ev": "exit", "status": 0}, trace[-1]


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    volley, sim, pad_lib, name = sys.argv[1:5]
    # The pad's repeat is timed against the real clock: the X server the game's loop waits on
    # runs at the game's priority (xsession.realtime_prefix).
    with Session(volley, realtime=name == "play") as s:
        CASES[name](s, sim, pad_lib)
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
