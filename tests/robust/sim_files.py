# What volley-sim writes, however its run ends: signals, a reader that goes away, a full disk,
# one file named twice, a refused run. Every output is whole or left as it was, and what is
# reported (status, the trace's exit event, the summary) is true.
"""Usage: sim_files.py VOLLEY_SIM CASE"""

import json
import os
import resource
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sim_process import (Failure, check, one_line_refusal, run_case, runner,  # noqa: E402
                         wait_reading)

SIM = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "sim", "keys", "player_point.keys")
TIME = ["--time", "10:00:00.00"]
LIMIT_S = 60  # far beyond what any case needs: a run still going then has hung


run = runner(SIM, LIMIT_S)


def replay_is_whole(path):
    """The replay plays back (volley-sim --replay accepts it); returns its trace."""
    trace = path + ".replayed.jsonl"
    r = run(["--replay", path, "--trace", trace, "--quiet"])
    check(r.returncode == 0, f"{path} is not a whole replay: {r.stderr!r}")
    with open(trace) as f:
        return f.read()


def trace_events(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


def files_in(folder):
    return sorted(os.listdir(folder))


def case_same_file(tmp):
    keys = os.path.join(tmp, "k")
    with open(keys, "wb") as f, open(KEYS, "rb") as src:
        f.write(src.read())
    before = os.path.getsize(keys)
    os.symlink(keys, os.path.join(tmp, "link"))
    record = os.path.join(tmp, "game.vrp")
    run([*TIME, "--keys", KEYS, "--record", record, "--quiet"])
    cases = [
        (["--keys", keys, "--record", keys], "the keys as the replay"),
        (["--keys", keys, "--trace", os.path.join(tmp, ".", "k")], "the keys by another path"),
        (["--keys", os.path.join(tmp, "link"), "--wav", keys], "the keys through a link"),
        (["--trace", os.path.join(tmp, "new"), "--record", os.path.join(tmp, ".", "new")],
         "two outputs where no file is yet"),
        (["--replay", record, "--trace", record], "the replay as the trace"),
        (["--keys", keys, "--screenshot", os.path.join(tmp, "s"), "--wav", os.path.join(tmp, "s")],
         "screenshot and sound in one file"),
    ]
    for args, what in cases:
        if "--replay" not in args:
            args = [*TIME, *args]
        before_record = os.path.getsize(record)
        r = run(args)
        one_line_refusal(r, what, "name the same file")
        check(os.path.getsize(keys) == before and os.path.getsize(record) == before_record,
              f"{what}: a file changed")
        check(not os.path.exists(os.path.join(tmp, "new")) and
              not os.path.exists(os.path.join(tmp, "s")), f"{what}: a file was made")
    # Devices are no one's file: /dev/null may take several outputs.
    r = run([*TIME, "--keys", KEYS, "--trace", "/dev/null", "--wav", "/dev/null", "--quiet"])
    check(r.returncode == 0, f"/dev/null twice: status {r.returncode}, {r.stderr!r}")


def case_refused_run_changes_nothing(tmp):
    old = {}
    for name in ("old.jsonl", "old.wav", "old.png"):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write("the player's own " + name)
        old[path] = "the player's own " + name
    r = run([*TIME, "--keys", KEYS, "--trace", os.path.join(tmp, "old.jsonl"),
             "--wav", os.path.join(tmp, "old.wav"), "--screenshot", os.path.join(tmp, "old.png"),
             "--record", "/missing/dir/x.vrp"])
    one_line_refusal(r, "a record path in no folder", "/missing/dir/x.vrp")
    for path, text in old.items():
        with open(path) as f:
            check(f.read() == text, f"{path} was changed by a refused run")
    check(files_in(tmp) == ["old.jsonl", "old.png", "old.wav"],
          f"a refused run left files behind: {files_in(tmp)}")


def case_outputs_replaced_whole(tmp):
    """An output appears only when complete, keeps the mode of the file it replaces, and leaves no
    temporary file; a run stopped by a failure elsewhere keeps the old trace."""
    trace = os.path.join(tmp, "t.jsonl")
    with open(trace, "w") as f:
        f.write("old\n")
    os.chmod(trace, 0o640)
    r = run([*TIME, "--keys", KEYS, "--trace", trace, "--quiet"])
    check(r.returncode == 0, f"status {r.returncode}: {r.stderr!r}")
    check(stat.S_IMODE(os.stat(trace).st_mode) == 0o640, "the trace lost the old file's mode")
    check(trace_events(trace)[-1] == {"ev": "exit", "status": 0}, "the trace is not whole")
    check(files_in(tmp) == ["t.jsonl"], f"temporary files left: {files_in(tmp)}")
    # Standard input read slowly: while the game plays, the old trace is still the old one.
    p = subprocess.Popen([SIM, *TIME, "--keys", "-", "--trace", trace, "--quiet"],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    p.stdin.write(b" " + b"\0" * 100)
    p.stdin.flush()
    wait_reading(p, LIMIT_S)
    with open(trace) as f:
        check(f.read().endswith('"status":0}\n'), "the old trace was touched while the game ran")
    p.stdin.close()
    check(p.wait(LIMIT_S) == 0, "the slow run failed")
    check(trace_events(trace)[-1] == {"ev": "exit", "status": 0}, "the new trace is not whole")


def stopped_by(sig, tmp, rally):
    """A run on a pipe left open, stopped by `sig` at the serve or in a rally."""
    out = {k: os.path.join(tmp, f"{sig.name}.{k}") for k in ("vrp", "jsonl", "wav", "png")}
    p = subprocess.Popen([SIM, *TIME, "--keys", "-", "--record", out["vrp"], "--trace",
                          out["jsonl"], "--wav", out["wav"], "--screenshot", out["png"]],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if rally:
        p.stdin.write(b" " + b"\0" * 500)
        p.stdin.flush()
    wait_reading(p, LIMIT_S)  # at the serve, or after the 500 frames
    p.send_signal(sig)
    try:
        stdout, stderr = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        raise Failure(f"{sig.name}: volley-sim did not stop")
    finally:
        p.stdin.close() if not p.stdin.closed else None
    where = "in a rally" if rally else "at the serve"
    check(p.returncode == 0, f"{sig.name} {where}: status {p.returncode}, {stderr!r}")
    check(b"stopped by a signal" in stdout, f"{sig.name} {where}: summary {stdout!r}")
    events = trace_events(out["jsonl"])
    check(events[-1] == {"ev": "exit", "status": 0}, f"{sig.name} {where}: trace cut")
    frames = sum(1 for e in events if e["ev"] == "frame")
    check(frames == (500 if rally else 0), f"{sig.name} {where}: {frames} frames traced")
    check(replay_is_whole(out["vrp"]).splitlines() == open(out["jsonl"]).read().splitlines(),
          f"{sig.name} {where}: the replay does not give the trace")
    with open(out["wav"], "rb") as f:
        check(f.read(4) == b"RIFF", f"{sig.name}: no WAV")
    with open(out["png"], "rb") as f:
        check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"{sig.name}: no PNG")


def case_signals(tmp):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        for rally in (False, True):
            stopped_by(sig, tmp, rally)


def case_broken_pipe(tmp):
    """`--trace - | head -1`: the run stops, its other files are whole, the failure is told."""
    out = {k: os.path.join(tmp, "p." + k) for k in ("vrp", "wav", "png")}
    sim = subprocess.Popen([SIM, *TIME, "--keys", KEYS, "--trace", "-", "--record", out["vrp"],
                            "--wav", out["wav"], "--screenshot", out["png"]],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = sim.stdout.readline()
    sim.stdout.close()
    try:
        stderr = sim.communicate(timeout=LIMIT_S)[1]
    except subprocess.TimeoutExpired:
        sim.kill()
        raise Failure("volley-sim went on after its trace's reader left")
    check(first == b'{"ev":"phase","name":"serve"}\n', f"first line {first!r}")
    check(sim.returncode == 2, f"status {sim.returncode}, expected 2")
    lines = stderr.decode().splitlines()
    check(any("cannot write -: Broken pipe" in l for l in lines), f"stderr {stderr!r}")
    replay_is_whole(out["vrp"])
    for k in ("wav", "png"):
        check(os.path.getsize(out[k]) > 40, f"the {k} is empty")


def case_full_disk(tmp):
    trace = os.path.join(tmp, "t.jsonl")
    r = run([*TIME, "--keys", KEYS, "--record", "/dev/full", "--trace", trace, "--quiet"])
    one_line_refusal(r, "a replay to a full disk", "No space left on device")
    check(trace_events(trace)[-1] == {"ev": "exit", "status": 2},
          "the trace's exit event does not tell the status the program ends with")
    with open("/dev/full", "w") as full:
        for args in (["--help"], ["--version"], [*TIME, "--keys", KEYS]):
            r = run(args, stdout=full)
            one_line_refusal(r, f"{args[0]} to a full disk", "No space left on device")


def long_game_keys(tmp):
    """Keys for a long game of many points: its replay passes a 64 KiB block mid-game."""
    import random
    rng = random.Random(1)
    keys = os.path.join(tmp, "long.keys")
    with open(keys, "wb") as f:
        f.write(bytes(rng.choice(b" .,zxq\0") for _ in range(100_000)))
    return keys


def case_disk_fills_mid_run(tmp):
    """A disk that fills while a file is written: the reason told is the disk's, in one line, and
    the temporary is gone."""
    disk = os.path.join(tmp, "disk")
    os.mkdir(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("skip: no small disk to fill (mounting a tmpfs needs root)")
        sys.exit(77)
    try:
        with open(os.path.join(disk, "filler"), "wb") as f:
            f.write(b"\0" * 56 * 1024)
        keys = long_game_keys(tmp)
        trace = os.path.join(tmp, "t.jsonl")
        for option, name in (("--record", "r.vrp"), ("--wav", "w.wav")):
            target = os.path.join(disk, name)
            r = run([*TIME, "--keys", keys, option, target, "--trace", trace, "--quiet"])
            one_line_refusal(r, f"{option} to a disk that fills",
                             f"cannot write {target}: No space left on device")
            check(files_in(disk) == ["filler"], f"{option}: left {files_in(disk)}")
            check(trace_events(trace)[-1] == {"ev": "exit", "status": 2},
                  f"{option}: the trace tells another status")
        # The trace itself: the run stops there, and the summary tells the status it ends with.
        target = os.path.join(disk, "t.jsonl")
        r = run([*TIME, "--keys", keys, "--trace", target])
        check(r.returncode == 2 and
              r.stdout.endswith(b"(stopped: the trace could not be written), exit status 2\n"),
              f"a trace on a disk that fills: status {r.returncode}, summary {r.stdout!r}")
        check(r.stderr.decode() == f"volley-sim: cannot write {target}: No space left on device\n",
              f"a trace on a disk that fills: {r.stderr!r}")
        check(files_in(disk) == ["filler"], f"--trace: left {files_in(disk)}")
    finally:
        subprocess.run(["umount", disk])


def case_file_size_limit(tmp):
    """Past `ulimit -f` a write fails and is told in one line: no silent death by SIGXFSZ, no
    temporary left, the old file kept."""
    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))

    keys = long_game_keys(tmp)
    for option, name in (("--record", "r.vrp"), ("--wav", "w.wav"), ("--trace", "t.jsonl")):
        target = os.path.join(tmp, name)
        with open(target, "w") as f:
            f.write("the old file")
        r = run([*TIME, "--keys", keys, option, target, "--quiet"], preexec_fn=limited)
        one_line_refusal(r, f"{option} past the file size limit",
                         f"cannot write {target}: File too large")
        check(sorted(files_in(tmp)) == sorted(["long.keys", name]),
              f"{option}: left {files_in(tmp)}")
        with open(target) as f:
            check(f.read() == "the old file", f"{option}: the old file was changed")
        os.remove(target)


def case_read_error(tmp):
    trace = os.path.join(tmp, "t.jsonl")
    r = run([*TIME, "--keys", "/proc/self/mem", "--trace", trace, "--quiet"])
    one_line_refusal(r, "keys that cannot be read", "cannot read keys from /proc/self/mem")
    check(trace_events(trace)[-1] == {"ev": "exit", "status": 2}, "the trace says another status")


def case_bounded(tmp):
    """Input that never starts a rally is bounded by --max-reads; --max-frames 0 plays none."""
    r = run([*TIME, "--keys", "/dev/zero", "--max-frames", "10", "--max-reads", "100000"])
    check(r.returncode == 0 and b"stopped by --max-reads" in r.stdout, f"/dev/zero: {r!r}")
    yes = subprocess.Popen(["yes", "q"], stdout=subprocess.PIPE)
    r = run([*TIME, "--keys", "-", "--max-reads", "100000"], stdin=yes.stdout)
    yes.kill()
    check(r.returncode == 0 and b"stopped by --max-reads" in r.stdout, f"yes q: {r!r}")
    trace = os.path.join(tmp, "t.jsonl")
    for n in (0, 1, 7):
        r = run([*TIME, "--keys", KEYS, "--max-frames", str(n), "--trace", trace])
        frames = sum(1 for e in trace_events(trace) if e["ev"] == "frame")
        check(frames == n, f"--max-frames {n} played {frames} frames")
        check(f"volley-sim: {n} rally frames".encode() in r.stdout, f"summary {r.stdout!r}")


def case_trace_on_stdout(tmp):
    """With the trace on standard output the summary goes to standard error; the trace is shown
    as the game goes, at every phase and whenever the game waits for a key."""
    r = run([*TIME, "--keys", KEYS, "--trace", "-"])
    for line in r.stdout.decode().splitlines():
        json.loads(line)
    check(r.stderr.startswith(b"volley-sim: "), f"no summary on standard error: {r.stderr!r}")
    p = subprocess.Popen([SIM, *TIME, "--keys", "-", "--trace", "-", "--quiet"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        check(read_line_within(p.stdout, 10) == b'{"ev":"phase","name":"serve"}\n',
              "the serve's phase was not shown while the game waited at the serve")
        with open(KEYS, "rb") as f:
            p.stdin.write(f.read())  # a point for the player; the pipe stays open at the pause
        p.stdin.flush()
        last = None
        while not (last and last.get("ev") == "tone" and last["hz"] == 1000):
            last = json.loads(read_line_within(p.stdout, 10))
    finally:
        p.stdin.close()
        p.wait(LIMIT_S)


_pending = bytearray()


def read_line_within(stream, seconds):
    """A line of the stream, or a failure when none comes in time (the trace held back)."""
    import select
    deadline = time.monotonic() + seconds
    while b"\n" not in _pending:
        left = deadline - time.monotonic()
        check(left > 0 and select.select([stream], [], [], left)[0],
              f"no whole line within {seconds} s (got {bytes(_pending[-200:])!r})")
        chunk = os.read(stream.fileno(), 1 << 16)
        check(chunk, "the trace ended early")
        _pending.extend(chunk)
    end = _pending.index(b"\n") + 1
    line = bytes(_pending[:end])
    del _pending[:end]
    return line


def main():
    return run_case(globals(), sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
