# The window's settings end to end: the keys that change them never reach the game, their notice
# comes and goes over the picture, the volume reaches the sound server, the settings file is kept,
# overridden, shared by two windows and survives damage, and a player who asked for silence hears
# nothing of a missing sound device. Usage: settings_window_test.py VOLLEY CASE
import os
import signal
import stat
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import FifoReader, Session  # noqa: E402
from window_test import court, expect_ended, expect_picture, play_point, wait_for  # noqa: E402

NOTICE_BLUE = (0, 0, 170)


def settings_file(s):
    return os.path.join(s.env()["XDG_CONFIG_HOME"], "volley", "settings")


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def notice_shown(shot):
    return bool((shot == NOTICE_BLUE).all(axis=2).any())


def log_entries(path):
    with open(path) as f:
        return [line.split() for line in f]


def case_keys(s):
    """Alt+M and Alt+Up/Down change the sound, are shown and then gone, and reach no game."""
    log = os.path.join(s.tmp, "stats")
    s.start(VOLLEY_STATS=log)
    win = s.find_window()
    expect_picture(s, win, court(), "court")
    s.key("alt+m", "alt+Down", "alt+Down", "alt+Up")
    assert wait_for(lambda: notice_shown(s.screenshot(win)), 3), "no notice on the picture"
    # Gone again, leaving the game's picture exactly.
    assert wait_for(lambda: not notice_shown(s.screenshot(win)), 4), "the notice stayed"
    expect_picture(s, win, court(), "after")
    s.key("a", "Escape")
    expect_ended(s)
    entries = log_entries(log)
    keys = [e[3] for e in entries if e[0] == "key"]
    assert keys == ["61", "1b"], f"settings keys reached the game: {keys}"
    notes = [(e[0], e[2]) for e in entries if e[0] in ("mute", "volume")]
    assert notes == [("mute", "100"), ("volume", "90"), ("volume", "80"), ("volume", "90")], notes
    text = read_file(settings_file(s)).decode()
    assert "volume=90\n" in text and "mute=no\n" in text, text


def peak(samples):
    return float(np.abs(samples).max(initial=0))


def play_and_listen(s, args, before=()):
    reader = FifoReader(s.pulse_fifo)
    reader.start()
    try:
        s.start(args=args)
        win = s.find_window()
        if before:
            s.key(*before)
        play_point(s, win)
        s.key("ctrl+minus")
        expect_ended(s, timeout=15)
        time.sleep(0.3)
    finally:
        reader.stop = True
    return reader.samples()


def case_volume(s):
    """The volume scales the speaker's samples; options override the file and are not kept."""
    full = 0.25 * 32767  # the speaker's loudness at 100 %
    x = play_and_listen(s, ["--volume", "50"], ("alt+Down",))
    assert abs(peak(x) - 0.4 * full) < 0.03 * full, f"peak {peak(x)}, not 40 %"
    path = settings_file(s)
    assert "volume=40\n" in read_file(path).decode()
    # The file's 40 % until muted in play: silence.
    x = play_and_listen(s, [], ("alt+m",))
    assert peak(x) == 0, f"muted, yet a peak of {peak(x)}"
    kept = read_file(path)
    assert b"mute=yes\n" in kept and b"volume=40\n" in kept, kept
    # Options alone change nothing that is kept.
    s.start(args=["--volume", "100", "--windowed"])
    s.find_window()
    s.key("Escape")
    expect_ended(s)
    assert read_file(path) == kept


def case_file(s):
    """A damaged or unwritable file is one line and the defaults; the window's size is kept, and
    every other line of the file with it."""
    path = settings_file(s)
    os.makedirs(os.path.dirname(path))
    damaged = b"volume=50\nwindow=big\n"
    with open(path, "wb") as f:
        f.write(damaged)
    s.start()
    win = s.find_window()
    assert s.window_size(win) == (1280, 960), s.window_size(win)
    s.key("Escape")
    _, err = expect_ended(s)
    assert err == (f"volley: ignoring the settings in {path}: line 2: window must be "
                   f"WIDTHxHEIGHT, at least 320x240\n").encode(), err
    assert read_file(path) == damaged, "rewritten with nothing changed"
    # A size given in play takes the damaged line's place; the other line stays as it was.
    s.start()
    win = s.find_window()
    s.xdotool("windowsize", "--sync", win, "800", "600")
    assert wait_for(lambda: s.window_size(win) == (800, 600), 5)
    s.key("Escape")
    expect_ended(s)
    assert read_file(path) == b"volume=50\nwindow=800x600\n", read_file(path)
    s.start()
    win = s.find_window()
    assert s.window_size(win) == (800, 600), s.window_size(win)
    s.key("Escape")
    expect_ended(s)
    # Full screen is kept too, from a file that an editor began with a byte order mark, and
    # --windowed overrides it for a run.
    marked = "\ufefffullscreen=yes\n".encode()
    with open(path, "wb") as f:
        f.write(marked)
    for args, want in (([], ["fullscreen"]), (["--windowed"], [])):
        log = os.path.join(s.tmp, "stats")
        s.start(args=args, VOLLEY_STATS=log)
        s.find_window()
        s.key("Escape")
        expect_ended(s)
        seen = [e[0] for e in log_entries(log) if e[0] in ("fullscreen", "windowed")]
        assert seen == want, (args, seen)
    assert read_file(path) == marked
    # Nowhere to write: one line at the end, an ordinary end all the same.
    os.remove(path)
    os.rmdir(os.path.dirname(path))
    with open(os.path.dirname(path), "w") as f:
        f.write("a file where the folder goes")
    s.start()
    s.find_window()
    s.key("alt+m", "Escape")
    _, err = expect_ended(s)
    lines = err.decode().splitlines()
    assert len(lines) == 2 and lines[0].startswith("volley: ignoring the settings in ") and \
        lines[1].startswith("volley: the settings were not kept: "), err


def case_two_windows(s):
    """Two windows at once: the one that ends last keeps the other's change beside its own."""
    path = settings_file(s)
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(b"# mine\nvolume=70\ncolour=green\n")
    s.start()
    first = s.find_window()
    second_game = s._spawn([s.volley], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=s.env())
    assert wait_for(lambda: len(s.windows()) == 2, 10), s.windows()
    second = next(w for w in s.windows() if w != first)
    s.xdotool("windowfocus", "--sync", second)
    s.key("alt+Down", "Escape")
    assert second_game.wait(timeout=10) == 0, second_game.stderr.read()
    assert read_file(path) == b"# mine\nvolume=60\ncolour=green\n", read_file(path)
    s.xdotool("windowfocus", "--sync", first)
    s.key("alt+m", "Escape")
    expect_ended(s)
    assert read_file(path) == b"# mine\nvolume=60\ncolour=green\nmute=yes\n", read_file(path)


def case_not_a_file(s):
    """A pipe in the settings file's place is refused at once, read and written: the window opens
    with the defaults, a stop still ends it, and the pipe is left as it was."""
    path = settings_file(s)
    os.makedirs(os.path.dirname(path))
    os.mkfifo(path)
    refused = f"volley: ignoring the settings in {path}: not a regular file\n"
    s.start()
    s.find_window()
    s.key("alt+m", "Escape")
    _, err = expect_ended(s)
    assert err == (refused + f"volley: the settings were not kept: {path}: not a regular file\n"
                   ).encode(), err
    s.start()
    s.find_window()
    s.game.send_signal(signal.SIGTERM)
    _, err = expect_ended(s)
    assert err == refused.encode(), err
    assert stat.S_ISFIFO(os.stat(path).st_mode)


def case_quiet(s):
    """No sound device: told in one line, unless the player asked for no sound (until the sound
    is turned on in play); no display and no XDG_RUNTIME_DIR: volley's one line alone."""
    none = {"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": "unix:" + os.path.join(s.tmp, "none")}
    for name, args, keys, told in (("asked", [], [], True),
                                   ("--mute", ["--mute"], [], False),
                                   ("--volume 0", ["--volume", "0"], [], False),
                                   ("--mute, then Alt+M", ["--mute"], ["alt+m"], True)):
        s.start(args=args, **none)
        s.find_window()
        time.sleep(1)  # the device is tried after the first picture
        s.key(*keys, "Escape")
        _, err = expect_ended(s)
        if told:
            assert err == b"volley: no sound: Could not setup connection to PulseAudio\n", (name, err)
        else:
            assert err == b"", (name, err)
    env = {k: v for k, v in s.env().items() if k not in ("DISPLAY", "XDG_RUNTIME_DIR")}
    r = subprocess.run([s.volley], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=20)
    assert r.stderr.startswith(b"volley: ") and r.stderr.count(b"\n") == 1, r.stderr


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    volley, name = sys.argv[1], sys.argv[2]
    with Session(volley, pulse=name == "volume") as s:
        CASES[name](s)
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
