# Faults and bad input for the real volley: no sound, sound lost, the window closed, signals,
# no display, odd standard streams. Usage: faults_test.py VOLLEY CLOSE_HELPER CASE VOLLEY_SIM
import fcntl
import os
import pty
import random
import select
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sdl"))
from xsession import Session  # noqa: E402
from window_test import wait_for, winner_text_shown  # noqa: E402

SWEEP_MIN_S = 3.4  # 701 tones of 3/32 tick are 3.61 s: shorter means the waits were skipped


def read_log(path):
    with open(path) as f:
        return [line.split() for line in f]


def sweep_lengths(log):
    """Seconds from the first to the last tone of each sweep in a timing log."""
    out, tones, in_sweep = [], [], False
    for e in log + [["court", "0"]]:
        if e[0] in ("player_scores", "computer_scores"):
            in_sweep, tones = True, []
        elif e[0] == "tone" and in_sweep:
            tones.append(int(e[1]))
        elif e[0] in ("court", "ended") and in_sweep:
            in_sweep = False
            if tones:
                out.append((tones[-1] - tones[0]) / 1e9)
    return out


def children(pid):
    found = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(d))
            except OSError:
                pass
    return found


def expect_end(s, status=0, timeout=10):
    """volley ends with `status` within `timeout`, its window and every child of it gone."""
    kids = children(s.game.pid)
    try:
        got = s.game.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"volley did not end within {timeout} s")
    out, err = s.output()
    assert got == status, f"status {got}, wanted {status}; stdout {out!r} stderr {err[-500:]!r}"
    assert not s.windows(), "the window is still there"
    left = [k for k in kids if os.path.exists(f"/proc/{k}")]
    assert not left, f"children left behind: {left}"
    return out, err


def start_point(s, win):
    """Serve along row 160, the paddle moved away: the computer wins the point in ~6 s."""
    s.key("space", "q", "q", "q")
    assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 30), "no winner text"


# Where a stop or a fault is made to happen: each returns once the game is there.
def at_serve(s, win):
    time.sleep(0.5)


def in_rally(s, win):
    s.key("space")
    time.sleep(1.5)


def in_sweep(s, win):
    start_point(s, win)  # the text shows as the sweep (a run of tone waits) begins


def at_pause(s, win):
    start_point(s, win)
    time.sleep(5)  # past the sweep


PHASES = {"serve": at_serve, "rally": in_rally, "sweep": in_sweep, "pause": at_pause}


def stop_by(how):
    def stop(s, win, close_helper):
        if how == "close":
            subprocess.run([close_helper, win], env=s.env(), check=True, timeout=20)
        else:
            s.game.send_signal(how)
    return stop


def case_stops(s, close_helper, how):
    """A window closed or a signal in every phase ends the game as Escape does: status 0."""
    for phase, go in PHASES.items():
        s.start()
        win = s.find_window()
        go(s, win)
        assert s.game.poll() is None, f"{phase}: ended early"
        stop_by(how)(s, win, close_helper)
        try:
            expect_end(s, timeout=5)
        except AssertionError as e:
            raise AssertionError(f"{phase}: {e}")


def check_replay(sim, path):
    """volley-sim takes the file as a whole replay (its length and checksum hold, nothing else
    is in it) and plays it without a word."""
    with open(path, "rb") as f:
        assert f.read(8) == b"VOLLEYRP", f"{path} does not start as a replay"
    r = subprocess.run([sim, "--replay", path, "--quiet"], capture_output=True, timeout=60)
    assert r.returncode in (0, 255) and not r.stderr, f"{path}: {r.returncode} {r.stderr!r}"


def case_stops_recorded(s, close_helper, sig, sim):
    """SIGHUP (the terminal closed) and SIGQUIT end the game as the window's close does: status
    0, and the replay written whole."""
    for phase in ("serve", "rally"):
        replay = os.path.join(s.tmp, f"{phase}.vrp")
        s.start(args=["--record", replay])
        win = s.find_window()
        PHASES[phase](s, win)
        assert s.game.poll() is None, f"{phase}: ended early"
        s.game.send_signal(sig)
        try:
            expect_end(s, timeout=5)
            check_replay(sim, replay)
        except AssertionError as e:
            raise AssertionError(f"{phase}: {e}")


def spawn_on_terminal(s, args, controlling, env):
    """volley in a session of its own with all three streams on a new pty; returns the master."""
    master, slave = pty.openpty()

    def make_controlling():
        if controlling:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    s.game = s._spawn([s.volley, *args], stdin=slave, stdout=slave, stderr=slave, env=env,
                      start_new_session=True, preexec_fn=make_controlling)
    os.close(slave)
    return master


def read_until(fd, text, timeout=20):
    seen, deadline = b"", time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        assert left > 0, f"no {text!r} on the terminal: {seen!r}"
        if select.select([fd], [], [], left)[0]:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                raise AssertionError(f"the terminal closed before {text!r}: {seen!r}")
    return seen


def case_prompt_hangup(s, close_helper, sim):
    """No display on a terminal: the fault report's "Press any key" ends when the terminal goes
    away, whether a SIGHUP comes (its controlling terminal) or only the hang-up, and the replay
    is whole."""
    env = {k: v for k, v in s.env().items() if k != "DISPLAY"}
    for controlling in (True, False):
        replay = os.path.join(s.tmp, f"prompt{controlling}.vrp")
        master = spawn_on_terminal(s, ["--record", replay], controlling, env)
        read_until(master, b"Press any key")
        time.sleep(0.5)  # past the report's pause, into the read
        assert s.game.poll() is None, "ended before the terminal closed"
        os.close(master)
        try:
            got = s.game.wait(timeout=5)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"controlling {controlling}: still waiting after the hang-up")
        assert got == 255, f"controlling {controlling}: status {got}"
        check_replay(sim, replay)


def case_closed_streams(s, close_helper, sim):
    """A closed standard stream gets no file in its place: with --record, neither the fault report
    (standard output), nor the window's failure (standard error) goes into the replay, and the
    replay is not taken for redirected keys (standard input)."""
    no_display = {k: v for k, v in s.env().items() if k != "DISPLAY"}
    for name, close, env, status in (("output", ">&-", no_display, 255),
                                     ("error", "2>&-", no_display, 255),
                                     ("input", "<&-", s.env(), 0)):
        replay = os.path.join(s.tmp, f"closed-{name}.vrp")
        s.game = s._spawn(["/bin/sh", "-c", f'exec "$0" --record "$1" {close}', s.volley, replay],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env)
        if name == "input":
            s.find_window()
            time.sleep(0.5)
            assert s.game.poll() is None, "input closed: the game ended at once"
            s.key("Escape")
        got = s.game.wait(timeout=20)
        assert got == status, f"{name} closed: status {got}"
        check_replay(sim, replay)


def case_read_error(s, close_helper, sim):
    """Standard input that cannot be read is no end of input: the game ends there with its files
    whole, one line names the problem, and the status (the trace's too) is 2."""
    folder = os.path.join(s.tmp, "folder")
    os.mkdir(folder)
    for source, reason in (("/proc/self/mem", b"Input/output error"),
                           (folder, b"Is a directory")):
        replay, trace = os.path.join(s.tmp, "error.vrp"), os.path.join(s.tmp, "error.jsonl")
        fd = os.open(source, os.O_RDONLY)
        try:
            s.start(stdin=fd, args=["--record", replay, "--trace", trace])
        finally:
            os.close(fd)
        out, err = expect_end(s, status=2, timeout=20)
        assert err == b"volley: cannot read keys from standard input: " + reason + b"\n", err
        check_replay(sim, replay)
        with open(trace, "rb") as f:
            assert f.read().endswith(b'{"ev":"exit","status":2}\n'), source


def case_no_audio_messages(s, close_helper):
    """No sound card, by the sound library asked directly or by SDL's own order of drivers with
    no sound server either: standard error holds volley's one line and nothing else."""
    for name, env in (("alsa", {"SDL_AUDIODRIVER": "alsa"}),
                      ("default order", {"SDL_AUDIODRIVER": "",
                                         "PULSE_SERVER": "unix:" + os.path.join(s.tmp, "none")})):
        s.start(**env)
        s.find_window()
        assert wait_for(lambda: b"no sound" in s.output()[1], 10, step=0.05), name
        time.sleep(0.3)
        s.key("Escape")
        _, err = expect_end(s)
        assert err.startswith(b"volley: no sound: ") and err.count(b"\n") == 1, \
            f"{name}: {err!r}"


def play_point_and_quit(s, win):
    start_point(s, win)
    time.sleep(5)
    assert s.game.poll() is None, "ended at the pause by itself"
    s.key("ctrl+minus")
    return expect_end(s, timeout=10)


def case_no_audio(s, close_helper):
    """Without a sound device the game plays a whole point, silently, at the tones' pace."""
    for name, env in (("dummy driver", {"SDL_AUDIODRIVER": "dummy"}),
                      ("no sound server", {"SDL_AUDIODRIVER": "pulseaudio",
                                           "PULSE_SERVER": "unix:" + os.path.join(s.tmp, "none")}),
                      ("unknown driver", {"SDL_AUDIODRIVER": "nosuchdriver"})):
        log = os.path.join(s.tmp, "stats")
        s.start(VOLLEY_STATS=log, **env)
        win = s.find_window()
        _, err = play_point_and_quit(s, win)
        assert err.count(b"\n") <= 2, f"{name}: {err[:500]!r}"
        sweeps = sweep_lengths(read_log(log))
        assert len(sweeps) == 1 and sweeps[0] > SWEEP_MIN_S, f"{name}: sweeps {sweeps}"


def case_audio_lost(s, close_helper):
    """The sound server killed: play goes on at the same pace, and ends cleanly."""
    for phase in ("serve", "rally", "sweep"):
        with Session(s.volley, pulse=True) as fresh:  # a fresh server each time
            lost_in(fresh, phase)


def lost_in(s, phase):
    """Kills the session's sound server at `phase`, then plays a point to its end."""
    pulse = next(p for p in s.procs if p.args[0] == "pulseaudio")
    log = os.path.join(s.tmp, "stats")
    s.start(VOLLEY_STATS=log)
    win = s.find_window()
    if phase == "serve":
        time.sleep(1.5)  # the device closes while the game waits for a key
    elif phase == "rally":
        s.key("space", "q")
        time.sleep(1)
    else:
        start_point(s, win)
    pulse.kill()
    pulse.wait()
    if phase == "rally":
        assert wait_for(lambda: winner_text_shown(s.screenshot(win), 64), 30), "no point"
        time.sleep(5)
        s.key("ctrl+minus")
        _, err = expect_end(s, timeout=10)
    elif phase == "sweep":
        time.sleep(5)
        s.key("ctrl+minus")
        _, err = expect_end(s, timeout=10)
    else:
        _, err = play_point_and_quit(s, win)
    # Retrying a vanished server in a loop would flood standard error (and burn a core).
    assert err.count(b"\n") <= 2, f"{phase}: {err[:300]!r}"
    sweeps = sweep_lengths(read_log(log))
    assert len(sweeps) == 1 and sweeps[0] > SWEEP_MIN_S, f"{phase}: sweeps {sweeps}"


def dead_display():
    used = set(os.listdir("/tmp/.X11-unix")) if os.path.isdir("/tmp/.X11-unix") else set()
    n = 900 + os.getpid() % 90
    while f"X{n}" in used:
        n += 1
    return f":{n}"


REPORT = b"\nIllegal function call in volley at set_screen_mode\n"


def case_no_display(s, close_helper):
    """No display: the fault report on standard output, a reason on standard error, 255."""
    r, w = os.pipe()
    for name, env, stdin in (("unset", {}, subprocess.DEVNULL),
                             ("dead display", {"DISPLAY": dead_display()}, subprocess.DEVNULL),
                             ("input a pipe", {}, r)):
        s.start(stdin=stdin, **env)
        out, err = expect_end(s, 255)
        assert out == REPORT, f"{name}: {out!r}"  # no "Press any key": not on a terminal
        assert b"window" in err, f"{name}: {err!r}"
    os.close(r)
    os.close(w)
    # Standard output closed, or a pipe nobody reads: still the report's status, no crash.
    for name, cmd in (("output closed", 'exec "$0" >&-'),
                      ("output a broken pipe", 'exec "$0" | true')):
        p = subprocess.run(["/bin/sh", "-c", cmd, s.volley], env=s.env(), timeout=20,
                           stdin=subprocess.DEVNULL, capture_output=True)
        want = 255 if name == "output closed" else 0  # a pipeline's status is its last command's
        assert p.returncode == want, f"{name}: {p.returncode} {p.stderr!r}"
    p = subprocess.run(["/bin/bash", "-c", 'set -o pipefail; "$0" | true', s.volley],
                       env=s.env(), timeout=20, stdin=subprocess.DEVNULL, capture_output=True)
    assert p.returncode == 255, f"broken pipe: {p.returncode} {p.stderr!r}"


def screen_size(s):
    out = subprocess.run(["xdpyinfo"], env=s.env(), capture_output=True, text=True,
                         timeout=20).stdout
    return [line.split()[1] for line in out.splitlines() if "dimensions:" in line]


def case_fullscreen_mode(s, close_helper):
    """Full screen on and off, and an end in full screen, leave the X screen's mode as it was."""
    before = screen_size(s)
    assert before, "xdpyinfo gave no dimensions"
    for args, keys in (([], ["alt+Return", "alt+Return"]), (["--fullscreen"], []),
                       ([], ["alt+Return"])):
        s.start(args=args)
        win = s.find_window()
        if keys:
            s.key(*keys)
        time.sleep(0.5)
        assert screen_size(s) == before, f"{args} {keys}: mode changed while playing"
        s.key("Escape")
        expect_end(s)
        assert screen_size(s) == before, f"{args} {keys}: mode not restored"


def thread_states(pid):
    states = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except OSError:
            pass
    return states


def busy_threads(pid, samples=40):
    """How many samples found a thread running: a spinning thread is nearly always running."""
    busy = 0
    for _ in range(samples):
        busy += "R" in thread_states(pid)
        time.sleep(0.05)
    return busy


def case_input(s, close_helper):
    """Bad or odd standard input: never a crash, never a hang where the game should end."""
    rng = random.Random(1)
    # Random bytes from a pipe: the game takes them as keys and ends (Escape, code 31 or their
    # end) with status 0.
    for n in (1, 300, 20000):
        s.start(stdin=subprocess.PIPE)
        s.find_window()
        try:
            s.game.stdin.write(bytes(rng.randrange(256) for _ in range(n)))
            s.game.stdin.close()
        except BrokenPipeError:
            pass  # it ended at an Escape before taking them all
        out, _ = expect_end(s, timeout=60)
        assert out == b"", out
    # A pipe left open and empty: the game waits for its next byte asleep, and ends when the
    # pipe closes. At the serve, and in a rally (each frame waits for its byte).
    for first in (b"", b" "):
        s.start(stdin=subprocess.PIPE)
        s.find_window()
        s.game.stdin.write(first)
        s.game.stdin.flush()
        time.sleep(1)
        busy = busy_threads(s.game.pid)
        assert busy < 20, f"{first!r}: a thread running in {busy} of 40 looks"
        s.game.stdin.close()
        expect_end(s)
    # Input closed, a terminal, /dev/null: not redirection, so the window's keys count.
    master, slave = pty.openpty()
    try:
        for name, stdin in (("closed", None), ("terminal", slave), ("/dev/null", "null")):
            if stdin is None:
                s.game = s._spawn(["/bin/sh", "-c", 'exec "$0" <&-', s.volley],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=s.env())
            elif stdin == "null":
                s.start(stdin=subprocess.DEVNULL)
            else:
                s.start(stdin=stdin)
            s.find_window()
            if stdin == slave:
                os.write(master, b"\x1b\x1b")  # typed on the terminal: not the game's keys
                time.sleep(1)
                assert s.game.poll() is None, "a terminal's byte reached the game"
            s.key("Escape")
            expect_end(s)
    finally:
        os.close(master)
        os.close(slave)
    # Output closed: play and end as usual.
    s.game = s._spawn(["/bin/sh", "-c", 'exec "$0" >&-', s.volley], stdin=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, env=s.env())
    s.find_window()
    s.key("space")
    time.sleep(0.5)
    s.key("Escape")
    expect_end(s)


def case_input_flood(s, close_helper, sim):
    """Redirected bytes that never stop and never serve keep the game reading without one wait:
    the window's close, SIGINT and SIGTERM still end it at once, its replay whole."""
    for stop in ("close", signal.SIGINT, signal.SIGTERM):
        replay = os.path.join(s.tmp, "flood.vrp")
        flood = s._spawn(["cat", "/dev/zero"], stdout=subprocess.PIPE)
        s.start(stdin=flood.stdout, args=["--record", replay])
        flood.stdout.close()
        win = s.find_window()
        time.sleep(1)
        assert s.game.poll() is None, f"{stop}: ended before the stop"
        stop_by(stop)(s, win, close_helper)
        try:
            expect_end(s, timeout=5)  # a bound that only catches the hang; it takes milliseconds
        except AssertionError as e:
            raise AssertionError(f"{stop}: {e}")
        flood.wait(timeout=5)  # its reader gone, the pipe breaks
        check_replay(sim, replay)


def case_soak_smoke(s, close_helper):
    """Half a minute of mixed play with sound: the game stays up and every sweep is paced."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "bench", "soak"))
    from window_soak import play
    with Session(s.volley, pulse=True) as sound:
        log = os.path.join(sound.tmp, "stats")
        sound.start(VOLLEY_STATS=log)
        sound.find_window()
        play(sound, time.monotonic() + 30, random.Random(3))
        assert sound.game.poll() is None, "ended during play"
        sound.game.send_signal(signal.SIGTERM)
        expect_end(sound)
        entries = read_log(log)
    assert any(e[0] == "frame" for e in entries), "no rally frame"
    sweeps = sweep_lengths(entries)
    assert sweeps and all(x > SWEEP_MIN_S for x in sweeps[:-1]), sweeps  # the last may be cut


CASES = {
    "no_audio": case_no_audio,
    "audio_lost": case_audio_lost,
    "close": lambda s, c: case_stops(s, c, "close"),
    "sigint": lambda s, c: case_stops(s, c, signal.SIGINT),
    "sigterm": lambda s, c: case_stops(s, c, signal.SIGTERM),
    "no_display": case_no_display,
    "fullscreen_mode": case_fullscreen_mode,
    "input": case_input,
    "soak_smoke": case_soak_smoke,
    "no_audio_messages": case_no_audio_messages,
}
# The cases that check the replays they record.
RECORDING_CASES = {
    "sighup": lambda s, c, sim: case_stops_recorded(s, c, signal.SIGHUP, sim),
    "sigquit": lambda s, c, sim: case_stops_recorded(s, c, signal.SIGQUIT, sim),
    "prompt_hangup": case_prompt_hangup,
    "closed_streams": case_closed_streams,
    "read_error": case_read_error,
    "input_flood": case_input_flood,
}


def main():
    volley, close_helper, name, sim = sys.argv[1:5]
    with Session(volley, display=name not in ("no_display", "prompt_hangup")) as s:
        if name in RECORDING_CASES:
            RECORDING_CASES[name](s, close_helper, sim)
        else:
            CASES[name](s, close_helper)
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
