"""What the tests that run volley-sim as a process share: a failure that names what went wrong,
and a run bounded in time, so that a hang fails the case instead of the whole test run."""
import array
import fcntl
import subprocess
import sys
import tempfile
import termios
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def one_line_refusal(result, what, words):
    """A refused run: status 2 and one line on standard error that names the problem."""
    check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2")
    lines = result.stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("volley-sim: ") and words in lines[0],
          f"{what}: expected one line with {words!r}, got {result.stderr!r}")


def wait_reading(p, limit_s=60):
    """Returns once `p` has taken every byte written to its standard input (a pipe) and waits,
    blocked, to read more: the game has played all it was given and waits at its next read, how
    ever slowly a loaded machine ran it there."""
    deadline = time.monotonic() + limit_s
    unread = array.array("i", [0])
    while True:
        check(p.poll() is None, f"volley-sim ended (status {p.returncode}) instead of waiting")
        fcntl.ioctl(p.stdin.fileno(), termios.FIONREAD, unread)
        try:
            with open(f"/proc/{p.pid}/syscall") as f:
                call = f.read().split()
        except OSError:
            call = []
        # read(0, ...): system call 0 on x86-64, its first argument the descriptor.
        if unread[0] == 0 and call[:2] == ["0", "0x0"]:
            return
        check(time.monotonic() < deadline, f"volley-sim did not wait for input in {limit_s} s")
        time.sleep(0.01)


def runner(sim, limit_s):
    """A run(args, **kw) of `sim` that fails a case still going after `limit_s` seconds."""

    def run(args, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        try:
            return subprocess.run([sim, *args], timeout=limit_s, **kw)
        except subprocess.TimeoutExpired:
            raise Failure(f"volley-sim {' '.join(args)} did not end within {limit_s} s")

    return run


def run_case(cases, name):
    """Runs the test's case `name` (its function case_NAME among `cases`, the test's globals) in
    a temporary folder of its own; gives the exit status."""
    with tempfile.TemporaryDirectory() as tmp:
        try:
            cases["case_" + name](tmp)
        except Failure as e:
            print(f"FAIL {name}: {e}", file=sys.stderr)
            return 1
    print(f"ok {name}")
    return 0
