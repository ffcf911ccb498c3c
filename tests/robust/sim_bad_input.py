# Bad and unusual input and output for volley-sim: random bytes, closed and empty streams, a pipe
# left open. Each must end as its rules say, in time, without a crash or a busy wait.
"""Usage: sim_bad_input.py VOLLEY_SIM CASE"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time

SIM = sys.argv[1]
TIME = ["--time", "09:15:30.25"]
LIMIT_S = 60  # far beyond what any case needs: a run still going then has hung
SUMMARY_START = b"volley-sim: "

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sim_process import Failure, check, wait_reading  # noqa: E402


def run(args, stdin=subprocess.DEVNULL, data=None, close_fds=(), stdout=subprocess.PIPE):
    """Runs volley-sim; close_fds names the standard streams it starts without."""

    def closer():
        for fd in close_fds:
            os.close(fd)

    try:
        return subprocess.run([SIM, *TIME, *args], input=data,
                              stdin=None if data is not None else stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=LIMIT_S, preexec_fn=closer)
    except subprocess.TimeoutExpired:
        raise Failure(f"volley-sim {' '.join(args)} did not end within {LIMIT_S} s")


def ended_cleanly(result, what):
    check(result.returncode == 0, f"{what}: exit status {result.returncode}, "
          f"stderr {result.stderr[-500:]!r}")
    check(result.stderr == b"", f"{what}: wrote to standard error: {result.stderr[-500:]!r}")


def refused_in_one_line(result, what):
    check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2")
    lines = result.stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("volley-sim: "),
          f"{what}: expected one line on standard error, got {result.stderr!r}")


def summary(result):
    lines = [l for l in result.stdout.splitlines() if l.startswith(SUMMARY_START)]
    check(len(lines) == 1, f"no summary line in {result.stdout[-300:]!r}")
    return lines[0].decode()


def frames_in(text):
    return int(text.split()[1])


# A point that the computer wins: serve straight, step the paddle out of the ball's way.
def keys_to_first_point():
    keys = b" aaaaa" + bytes(8000)
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = os.path.join(tmp, "t.jsonl")
        r = run(["--keys", "-", "--trace", trace_path], data=keys)
        ended_cleanly(r, "finding the first point")
        last_frame = 0
        with open(trace_path) as f:
            for line in f:
                event = json.loads(line)
                if event["ev"] == "frame":
                    last_frame = event["n"]
                if event["ev"] == "phase" and event["name"] == "computer_scores":
                    break
            else:
                raise Failure("the computer never scored")
    return keys[: 1 + last_frame]


def case_random_bytes():
    # Escape ends a run early at the serve or in a rally, and code 31 at a pause.
    for seed in range(4):
        data = random.Random(seed).randbytes(1 << 20)
        ended_cleanly(run(["--keys", "-"], data=data), f"random bytes, seed {seed}")


def case_random_bytes_no_escape():
    # Without the keys that end the game every byte is read: one per rally frame or key wait.
    for seed in range(4):
        data = bytes(b for b in random.Random(seed).randbytes(1 << 20) if b not in (27, 31))
        r = run(["--keys", "-"], data=data)
        ended_cleanly(r, f"random bytes without Escape and code 31, seed {seed}")
        check(0 < frames_in(summary(r)) < len(data), summary(r))


def case_stdin_closed():
    # A closed standard input cannot be read: refused in one line, not taken for keys.
    refused_in_one_line(run(["--keys", "-"], close_fds=[0]), "--keys - with stdin closed")
    # Without --keys there is no keyboard input at all: the game ends at once.
    r = run([], close_fds=[0])
    ended_cleanly(r, "no --keys, stdin closed")
    check(frames_in(summary(r)) == 0, summary(r))


def case_stdout_closed():
    keys = keys_to_first_point() + b"k a q"
    with tempfile.TemporaryDirectory() as tmp:
        keys_path = os.path.join(tmp, "keys")
        trace_path = os.path.join(tmp, "t.jsonl")
        with open(keys_path, "wb") as f:
            f.write(keys)
        r = run(["--keys", keys_path], close_fds=[1], stdout=None)
        ended_cleanly(r, "stdout closed")
        # A file opened later may take descriptor 1; the summary must not land in it.
        r = run(["--trace", trace_path, "--keys", "-"], data=keys, close_fds=[1], stdout=None)
        ended_cleanly(r, "stdout closed, with a trace")
        lines = trace_lines(trace_path)
        check(json.loads(lines[-1]) == {"ev": "exit", "status": 0}, lines[-1])
        refused_in_one_line(run(["--trace", "-", "--keys", keys_path], close_fds=[1],
                                stdout=None), "--trace - with stdout closed")
    # The text asked for reaches no one: a packager's script must see that fail.
    for option in ("--help", "--version"):
        refused_in_one_line(run([option], close_fds=[1], stdout=None),
                            f"{option} with stdout closed")
        r = run([option], close_fds=[1, 2], stdout=None)
        check(r.returncode == 2, f"{option} with stdout and stderr closed: status {r.returncode}")


def trace_lines(path):
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    for line in lines:
        try:
            json.loads(line)
        except ValueError:
            raise Failure(f"the trace holds a line that is not JSON: {line[:200]!r}")
    return lines


def case_stderr_closed():
    # A file opened later takes descriptor 2; the refusal's message must not land in it.
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = os.path.join(tmp, "t.jsonl")
        fd = os.open("/", os.O_RDONLY)
        try:
            r = run(["--keys", "-", "--trace", trace_path], stdin=fd, close_fds=[2])
        finally:
            os.close(fd)
        check(r.returncode == 2, f"keys from a directory, stderr closed: exit status {r.returncode}")
        trace_lines(trace_path)


def case_stdin_dev_null():
    with open(os.devnull, "rb") as null:
        r = run(["--keys", "-"], stdin=null)
    ended_cleanly(r, "--keys - from /dev/null")
    check(frames_in(summary(r)) == 0, summary(r))


def case_keys_dev_null():
    r = run(["--keys", os.devnull])
    ended_cleanly(r, "--keys /dev/null")
    check(frames_in(summary(r)) == 0, summary(r))


def case_stdin_directory():
    fd = os.open("/", os.O_RDONLY)
    try:
        refused_in_one_line(run(["--keys", "-"], stdin=fd), "--keys - from a directory")
    finally:
        os.close(fd)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def blocks_on_open_pipe(first_keys, later_keys, expected_frames, what):
    """Feeds first_keys and leaves the pipe open: the game must wait idle, not spin and not
    end; then later_keys and the pipe's close must end it with status 0."""
    p = subprocess.Popen([SIM, *TIME, "--keys", "-"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        p.stdin.write(first_keys)
        p.stdin.flush()
        wait_reading(p, LIMIT_S)
        check(p.poll() is None, f"{what}: ended with the pipe still open")
        before = cpu_seconds(p.pid)
        time.sleep(1.5)
        used = cpu_seconds(p.pid) - before
        check(p.poll() is None, f"{what}: ended with the pipe still open")
        check(used < 0.15, f"{what}: used {used:.2f} s of CPU in 1.5 s while waiting for a key")
        out, err = p.communicate(later_keys, timeout=LIMIT_S)  # writes them, then closes
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: did not end within {LIMIT_S} s after the pipe closed")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    result = subprocess.CompletedProcess(p.args, p.returncode, out, err)
    ended_cleanly(result, what)
    check(frames_in(summary(result)) == expected_frames, f"{what}: {summary(result)}")
    return summary(result)


def case_pipe_open_empty():
    blocks_on_open_pipe(b"", b" " + bytes(10), 10, "an empty pipe at the serve")


def case_pipe_open_mid_rally():
    blocks_on_open_pipe(b" " + bytes(100), bytes(50), 150, "a pipe that stops mid-rally")


def case_pipe_open_at_pause():
    point = keys_to_first_point()
    frames = len(point) - 1
    text = blocks_on_open_pipe(point, b"k" + b" " + bytes(7), frames + 7,
                               "a pipe that stops at the winner pause")
    check(" 1 points " in text, text)


def main():
    name = sys.argv[2]
    case = globals().get("case_" + name)
    if case is None:
        print(f"unknown case {name}", file=sys.stderr)
        return 2
    try:
        case()
    except Failure as failure:
        print(f"FAIL {name}: {failure}", file=sys.stderr)
        return 1
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
