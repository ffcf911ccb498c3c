# The window's gamepad figures under a private Xvfb, with SDL's virtual joystick loaded into volley
# (tests/sdl's virtual_pad library): a pad's press to the key's arrival and to the rally frame that
# reads it, and the CPU that looking at a connected pad costs at the serve's wait.
# Usage: gamepad.py VOLLEY VIRTUAL_PAD   (VIRTUAL_PAD: build/tests/sdl/libvolley_virtual_pad.so)
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "sdl"))
from gamepad_window_test import Pad, keys_of  # noqa: E402
from xsession import Session  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PRESSES = 48


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def main():
    volley, pad_lib = sys.argv[1], sys.argv[2]
    with Session(volley) as s:
        fifo, pad_log, stats = (os.path.join(s.tmp, n) for n in ("pad", "pad.log", "stats"))
        os.mkfifo(fifo)
        s.start(LD_PRELOAD=pad_lib, VOLLEY_TEST_PAD=fifo, VOLLEY_TEST_PAD_LOG=pad_log,
                VOLLEY_STATS=stats)
        s.find_window()
        time.sleep(1)
        idle_none = cpu_share(s.game.pid, 5)
        pad = Pad(s, fifo, pad_log)
        pad.send("attach")
        idle_pad = cpu_share(s.game.pid, 5)
        pad.tap("a")
        time.sleep(0.3)
        # While the ball flies right, up and down again: each press moves the paddle in view.
        for i in range(PRESSES):
            pad.tap("up" if i % 2 == 0 else "down")
            time.sleep(0.02)
        pad.send("button start 1")
        s.wait_exit(10)
        with open(stats) as f:
            log = [line.split() for line in f]
        presses = [int(line.split()[0]) for line in pad.lines()
                   if line.split()[2:] in (["button", "up", "1"], ["button", "down", "1"])]
    keys = [ns for ns, k in keys_of(log) if k in ("71", "61")]
    reads = [int(e[1]) for e in log if e[0] == "read"]
    assert len(presses) == len(keys) == len(reads) == PRESSES, (len(presses), len(keys), len(reads))
    to_key = (np.array(keys) - np.array(presses)) / 1e6
    to_read = (np.array(reads) - np.array(presses)) / 1e6
    print(f"gamepad press to the key's arrival (ms, {PRESSES} presses): mean {to_key.mean():.3f}  "
          f"max {to_key.max():.3f}")
    print(f"gamepad press to the rally frame that reads it (ms): mean {to_read.mean():.3f}  "
          f"p95 {np.percentile(to_read, 95):.3f}  max {to_read.max():.3f}")
    print(f"CPU at the serve's wait, share of one core: no pad {100 * idle_none:.2f} %, "
          f"a pad connected {100 * idle_pad:.2f} %")


if __name__ == "__main__":
    main()
