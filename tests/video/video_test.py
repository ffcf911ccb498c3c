# volley-sim --video, read back with Debian's ffprobe and ffmpeg: the file's shape and length,
# the pictures against the screen at their moments, the sound against the WAV and the trace,
# the cut, a failed encode and the refusals.
"""Usage: video_test.py VOLLEY_SIM CASE"""

import json
import os
import pty
import re
import resource
import signal
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from sim_process import check, one_line_refusal, run_case, runner  # noqa: E402

SIM = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "sim", "keys", "player_point.keys")
GAME = ["--keys", KEYS, "--time", "10:00:00.00"]
LIMIT_S = 600  # far beyond any case, under the sanitizers too: a run still going has hung
W, H = 1280, 960
FPS = 60
RATE = 48000
PALETTE = np.array([[(c >> 16) & 255, (c >> 8) & 255, c & 255] for c in (
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF)])


run = runner(SIM, LIMIT_S)


def play(args):
    """Runs volley-sim, which must succeed; gives the seconds of play its summary tells."""
    r = run(args)
    check(r.returncode == 0, f"volley-sim {' '.join(args)}: status {r.returncode}: {r.stderr!r}")
    m = re.search(rb"([0-9.]+) s of play", r.stdout)
    check(m, f"no summary in {r.stdout!r}")
    return float(m.group(1))


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                          "-show_streams", path], capture_output=True, check=True).stdout
    info = json.loads(out)
    streams = {s["codec_type"]: s for s in info["streams"]}
    return info["format"], streams


def decoded_pictures(path, ns):
    """Pictures `ns` of the video, counted from 0, as RGB, in one pass of the decoder."""
    ns = sorted(set(ns))
    chosen = "+".join(f"eq(n\\,{n})" for n in ns)
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", f"select={chosen}",
                          "-fps_mode", "passthrough", "-frames:v", str(len(ns)), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    check(len(out) == len(ns) * W * H * 3, f"pictures {ns} of {path}: {len(out)} bytes")
    pictures = np.frombuffer(out, np.uint8).reshape(len(ns), H, W, 3).astype(int)
    return dict(zip(ns, pictures))


def decoded_picture(path, n):
    """Picture n of the video, counted from 0, as RGB."""
    return decoded_pictures(path, [n])[n]


def decoded_sound(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-f", "f32le", "-ac", "1",
                          "-ar", str(RATE), "-"], capture_output=True, check=True).stdout
    return np.frombuffer(out, np.float32).astype(float)


def wav_samples(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), np.int16) / 32768.0


def screenshot_scaled(path):
    """The 640x350 screenshot as the video shows it: nearest neighbour by each row's centre."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True, check=True).stdout
    screen = np.frombuffer(out, np.uint8).reshape(350, 640, 3).astype(int)
    rows = ((2 * np.arange(H) + 1) * 350) // (2 * H)
    return screen[rows][:, np.arange(W) // 2]


def check_picture(decoded, expected, what):
    # The colours are flat: the codec blurs an edge by a little, a wrong moment or a shifted
    # block puts whole pixels of another colour.
    error = np.abs(decoded - expected)
    wrong = int((error.max(axis=2) > 128).sum())
    check(wrong == 0 and error.mean() < 1.0,
          f"{what}: {wrong} pixels of another colour, mean error {error.mean():.3f}")


def tmp_listing(folder):
    return sorted(os.listdir(folder))


def case_format(tmp):
    """H.264 yuv420p 1280x960 at 60 fps and AAC, as long as the play within a frame, the index
    in front; a replay of the game gives the same pictures as its keys."""
    video = os.path.join(tmp, "game.mp4")
    replay = os.path.join(tmp, "game.vrp")
    seconds = play([*GAME, "--video", video, "--record", replay])
    fmt, streams = probe(video)
    v, a = streams["video"], streams["audio"]
    got = (v["codec_name"], v["pix_fmt"], v["width"], v["height"], v["avg_frame_rate"],
           a["codec_name"], int(a["sample_rate"]), a["channels"])
    check(got == ("h264", "yuv420p", W, H, "60/1", "aac", RATE, 1), f"streams: {got}")
    for what, length in (("format", fmt["duration"]), ("video", v["duration"]),
                         ("audio", a["duration"])):
        check(abs(float(length) - seconds) <= 1 / FPS + 1e-3,
              f"{what} lasts {length} s, the play {seconds} s")
    check(int(v["nb_frames"]) == int(seconds * FPS) + 1, f"{v['nb_frames']} pictures")
    with open(video, "rb") as f:
        head = f.read(1 << 16)
    check(0 <= head.find(b"moov") < head.find(b"mdat"), "the index is not before the data")

    again = os.path.join(tmp, "replayed.mp4")
    play(["--replay", replay, "--video", again])

    def frames(path):
        return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0", "-f",
                               "framemd5", "-"], capture_output=True, check=True).stdout
    check(frames(video) == frames(again), "the replay's video differs from its keys'")


def case_pictures(tmp):
    """Each picture is the screen as it stood at its refresh: moments in the rally against
    --max-frames runs cut there, and the last picture against the screen the game ended on."""
    video = os.path.join(tmp, "game.mp4")
    end_png = os.path.join(tmp, "end.png")
    seconds = play([*GAME, "--video", video, "--screenshot", end_png])
    shot = os.path.join(tmp, "shot.png")
    # A rally frame lasts 1 ms: the moment frame k is drawn is the moment after frame 1 plus
    # k - 1 ms; a refresh shows every frame drawn by its moment.
    first_drawn_ms = round(play([*GAME, "--max-frames", "1"]) * 1000) - 1
    moments = (0, 1, 123, 301, 601, 899)
    last = int(seconds * FPS)
    decoded = decoded_pictures(video, [*moments, last])
    for n in moments:
        frames = (n * 1000) // FPS - first_drawn_ms + 1
        play([*GAME, "--max-frames", str(frames), "--screenshot", shot])
        check_picture(decoded[n], screenshot_scaled(shot),
                      f"picture {n} against the screen after {frames} rally frames")
    check_picture(decoded[last], screenshot_scaled(end_png),
                  f"the last picture ({last}) against the end's screenshot")


def onsets_expected(trace_path, first_drawn_ms):
    """The rally's tones that start out of silence, in seconds: a tone starts as its frame is
    drawn unless another still sounds."""
    tones, ends = [], 0.0
    for line in open(trace_path):
        e = json.loads(line)
        if e["ev"] == "phase" and e["name"] in ("player_scores", "computer_scores"):
            break
        if e["ev"] == "tone":
            at = (first_drawn_ms + e["frame"] - 1) / 1000
            if at > ends + 0.02:
                tones.append(at)
            ends = max(ends, at) + e["ticks"] * 65536 / 1193182
    return tones


def case_sound(tmp):
    """The sound is --wav's, sample for sample within the codec's loss, and its tones start
    where the trace puts them."""
    video = os.path.join(tmp, "game.mp4")
    wav = os.path.join(tmp, "game.wav")
    trace = os.path.join(tmp, "game.jsonl")
    play([*GAME, "--video", video, "--wav", wav, "--trace", trace])
    got, want = decoded_sound(video), wav_samples(wav)
    n = min(len(got), len(want))
    check(n >= len(want) - RATE // FPS, f"{len(got)} samples of sound, the WAV {len(want)}")

    def relative_error(shift):
        x, y = got[max(0, shift):n + min(0, shift)], want[max(0, -shift):n - max(0, shift)]
        return np.sqrt(((x - y) ** 2).mean() / (y ** 2).mean())
    # One sample out of step already doubles the error.
    errors = {s: relative_error(s) for s in (-1, 0, 1)}
    check(errors[0] < 0.12 and errors[0] < errors[-1] / 2 and errors[0] < errors[1] / 2,
          f"the sound against the WAV, by shift: {errors}")

    first_drawn_ms = round(play([*GAME, "--max-frames", "1"]) * 1000) - 1
    expected = onsets_expected(trace, first_drawn_ms)
    check(len(expected) >= 5, f"only {len(expected)} tones to find")
    loud = np.abs(got) > 0.1
    for at in expected:
        lo, hi = int((at - 0.02) * RATE), int((at + 0.02) * RATE)
        found = np.nonzero(loud[lo:hi])[0]
        check(len(found) and abs((lo + found[0]) / RATE - at) <= 0.002,
              f"the tone of {at:.4f} s starts at "
              f"{(lo + found[0]) / RATE if len(found) else None}")


def case_cut(tmp):
    """--from/--to: the part's length, its first picture and its sound; a cut past the end
    ends at the end; one that starts past the end leaves no file."""
    whole = os.path.join(tmp, "whole.mp4")
    wav = os.path.join(tmp, "whole.wav")
    seconds = play([*GAME, "--video", whole, "--wav", wav])
    part = os.path.join(tmp, "part.mp4")
    play([*GAME, "--video", part, "--from", "5", "--to", "8.5"])
    fmt, streams = probe(part)
    check(abs(float(fmt["duration"]) - 3.5) <= 1 / FPS + 1e-3, f"the cut lasts {fmt['duration']}")
    check_picture(decoded_picture(part, 0), decoded_picture(whole, 5 * FPS),
                  "the cut's first picture against the whole's at 5 s")
    got = decoded_sound(part)
    want = wav_samples(wav)[5 * RATE:int(8.5 * RATE)]
    n = min(len(got), len(want))
    check(n >= len(want) - RATE // FPS and
          np.sqrt(((got[:n] - want[:n]) ** 2).mean() / (want[:n] ** 2).mean()) < 0.12,
          "the cut's sound is not the WAV's from 5 s on")

    tail = os.path.join(tmp, "tail.mp4")
    play([*GAME, "--video", tail, "--from", "15.25", "--to", "1000"])
    fmt, _ = probe(tail)
    check(abs(float(fmt["duration"]) - (seconds - 15.25)) <= 1 / FPS + 1e-3,
          f"a cut past the end lasts {fmt['duration']} s, the play after 15.25 s "
          f"{seconds - 15.25:.3f} s")

    late = os.path.join(tmp, "late.mp4")
    before = tmp_listing(tmp)
    r = run([*GAME, "--video", late, "--from", "100", "--quiet"])
    one_line_refusal(r, "a cut that starts after the end", "before the cut's start")
    check(tmp_listing(tmp) == before, f"files left: {tmp_listing(tmp)}")

    # The shortest cut holds the one refresh inside it, at 1/60 s.
    one = os.path.join(tmp, "one.mp4")
    play([*GAME, "--video", one, "--from", "0.001", "--to", "0.017"])
    check(probe(one)[1]["video"]["nb_frames"] == "1", "the shortest cut is not one picture")


def case_failed_encode(tmp):
    """A disk that fills mid-way: one line, status 2, no file and no temporary left, the file
    that was there before untouched."""
    video = os.path.join(tmp, "game.mp4")
    with open(video, "wb") as f:
        f.write(b"the old video")
    before = tmp_listing(tmp)

    def small_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100_000, 100_000))
    r = run([*GAME, "--video", video, "--quiet"], preexec_fn=small_disk)
    one_line_refusal(r, "a video past the file size limit", f"cannot write {video}: File too large")
    check(tmp_listing(tmp) == before, f"files left: {tmp_listing(tmp)}")
    with open(video, "rb") as f:
        check(f.read() == b"the old video", "the old video was changed")


def wait_encoding(p, tmp, name):
    """Until the clip's temporary beside `name` holds some seconds of encoded play: a signal then
    stops a run that is well under way, however slowly a loaded machine started it."""
    deadline = time.monotonic() + LIMIT_S
    while True:
        check(p.poll() is None, f"volley-sim ended (status {p.returncode}) before the signal")
        sizes = [os.path.getsize(os.path.join(tmp, f)) for f in os.listdir(tmp)
                 if f.startswith(f".{name}.")]
        if sizes and max(sizes) >= 16384:
            return
        check(time.monotonic() < deadline, f"no clip encoded within {LIMIT_S} s")
        time.sleep(0.05)


def case_stopped(tmp):
    """A stop by a signal mid-way ends the video where the play stopped, whole."""
    keys = os.path.join(tmp, "rally.keys")
    with open(keys, "wb") as f:
        f.write(b" " + b"." * 600_000)  # a level serve nobody misses: ten minutes of rally
    video = os.path.join(tmp, "game.mp4")
    p = subprocess.Popen([SIM, "--keys", keys, "--time", "10:00:00.00", "--video", video],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    wait_encoding(p, tmp, "game.mp4")
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=LIMIT_S)
    check(p.returncode == 0 and b"stopped by a signal" in out, f"status {p.returncode}: {err!r}")
    seconds = float(re.search(rb"([0-9.]+) s of play", out).group(1))
    fmt, _ = probe(video)
    check(abs(float(fmt["duration"]) - seconds) <= 1 / FPS + 1e-3,
          f"the stopped video lasts {fmt['duration']} s, the play {seconds} s")

    # A stop short of the --to asked for: not the clip asked for, and the old file stays.
    with open(video, "wb") as f:
        f.write(b"the old video")
    before = tmp_listing(tmp)
    p = subprocess.Popen([SIM, "--keys", keys, "--time", "10:00:00.00", "--video", video,
                          "--to", "500", "--quiet"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_encoding(p, tmp, "game.mp4")
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=LIMIT_S)
    one_line_refusal(subprocess.CompletedProcess(p.args, p.returncode, out, err),
                     "a stop before --to", f"cannot write {video}: the clip was cut short")
    check(tmp_listing(tmp) == before, f"files left: {tmp_listing(tmp)}")
    with open(video, "rb") as f:
        check(f.read() == b"the old video", "the old video was replaced by a part")


def case_containers(tmp):
    """The container follows the name's ending, in either case."""
    for name, format_name, brand in (("g.mp4", "mov,mp4", "isom"), ("g.MOV", "mov,mp4", "qt  "),
                                     ("g.mkv", "matroska", None)):
        video = os.path.join(tmp, name)
        play([*GAME, "--video", video, "--to", "1"])
        fmt, streams = probe(video)
        check(fmt["format_name"].startswith(format_name) and
              fmt.get("tags", {}).get("major_brand") == brand,
              f"{name}: {fmt['format_name']}, brand {fmt.get('tags', {}).get('major_brand')}")
        check((streams["video"]["codec_name"], streams["audio"]["codec_name"]) == ("h264", "aac"),
              f"{name}: streams {sorted(streams)}")


def case_refusals(tmp):
    """Every bad request is refused in one line before anything is played or written."""
    video = os.path.join(tmp, "v.mp4")
    fifo = os.path.join(tmp, "fifo")
    os.mkfifo(fifo)
    cases = [
        (["--video", video, "--from", "x"], "--from takes seconds of play"),
        (["--video", video, "--from", "-1"], "--from takes seconds of play"),
        (["--video", video, "--to", "1e3"], "--to takes seconds of play"),
        (["--video", video, "--to", "1."], "--to takes seconds of play"),
        (["--video", video, "--to", ""], "--to takes seconds of play"),
        (["--video", video, "--from", "1234567890"], "--from takes seconds of play"),
        (["--video", video, "--from", "5", "--to", "5"], "--from must come before --to"),
        (["--video", video, "--from", "6", "--to", "5.5"], "--from must come before --to"),
        # Refreshes come at i/60 s: these cuts fall before the first or between two.
        (["--video", video, "--to", "0"], "--to 0 holds no picture"),
        (["--video", video, "--from", "0.001", "--to", "0.016"],
         "--from 0.001 --to 0.016 holds no picture"),
        (["--video", os.path.join(tmp, "v.avi")], "ends in .mp4, .mkv or .mov"),
        (["--video", os.path.join(tmp, "v")], "ends in .mp4, .mkv or .mov"),
        (["--from", "1"], "it needs --video"),
        (["--to", "1"], "it needs --replay"),
        (["--video", "-"], "not a pipe or device"),
        (["--video", fifo], "not a pipe or device"),
        (["--video", tmp], "Is a directory"),
        (["--video", video, "--wav", video], "v.mp4"),
        (["--video", KEYS], "player_point.keys"),
        (["--video"], "needs a value"),
    ]
    before = tmp_listing(tmp)
    for args, words in cases:
        r = run([*GAME, *args])
        one_line_refusal(r, " ".join(args), words)
        check(tmp_listing(tmp) == before, f"{args}: files left: {tmp_listing(tmp)}")


def case_progress(tmp):
    """A progress line on a terminal, rewritten in place and cleared at the end; nothing on a
    pipe."""
    video = os.path.join(tmp, "game.mp4")
    replay = os.path.join(tmp, "game.vrp")
    # Four seconds of the point: the first line shows at once, a later one every quarter second.
    game = [*GAME, "--max-frames", "4000"]
    r = run([*game, "--video", video, "--record", replay, "--quiet"])
    check(r.returncode == 0 and r.stderr == b"", f"on a pipe: {r.stderr!r}")

    for args, shown in ((["--replay", replay], rb"video +\d+%, \d+ frames/s"),
                        ([*game, "--to", "30"], rb"video +\d+%, \d+ frames/s"),
                        (game, rb"video \d+ frames, \d+ frames/s")):
        leader, follower = pty.openpty()
        try:
            r = run([*args, "--video", video, "--quiet"], stderr=follower)
        finally:
            os.close(follower)
        text = b""
        try:
            while chunk := os.read(leader, 1 << 16):
                text += chunk
        except OSError:
            pass  # the terminal's other end is closed
        os.close(leader)
        check(r.returncode == 0, f"{args}: status {r.returncode}")
        check(re.search(shown, text) and b"\n" not in text.replace(b"\r\n", b""),
              f"{args}: no progress line in {text!r}")
        last = text.rsplit(b"\r", 2)
        check(len(last) == 3 and last[2] == b"" and last[1].strip() == b"",
              f"{args}: the line is not cleared at the end: {text[-200:]!r}")


def main():
    return run_case(globals(), sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
