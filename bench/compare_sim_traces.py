#!/usr/bin/env python3
"""Two builds of volley-sim on the same random key files: their traces, screenshots and sounds
must be byte for byte the same. The files come from a fixed seed, so a run is repeatable.

Usage: compare_sim_traces.py OLD_VOLLEY_SIM NEW_VOLLEY_SIM [--files N] [--seed S]
"""
import argparse
import pathlib
import random
import subprocess
import sys
import tempfile

# Held keys, as a player gives them: mostly nothing, the paddle's keys in both cases, the serve,
# other bytes, and now and then Escape or the pause's code 31, which end the game.
KEYS = [(b".", 50), (b"q", 12), (b"a", 12), (b"Q", 3), (b"A", 3), (b" ", 8), (b"x", 5)]


def key_file(rng: random.Random) -> bytes:
    out = bytearray()
    length = rng.randint(2_000, 30_000)
    keys, weights = zip(*KEYS)
    # Half the files keep the paddle where the level first serve finds it, with now and then a
    # step away and back: long rallies, spin, and the ball off walls and paddles.
    still = rng.random() < 0.5
    while len(out) < length:
        roll = rng.random()
        if still:
            step = rng.randint(1, 3)
            out += b"." * rng.randint(200, 4000) + rng.choice([b"q", b"a"]) * step
            out += (b"a" if out[-1:] == b"q" else b"q") * step
            continue
        if roll < 0.002:
            key = b"\x1b"
        elif roll < 0.004:
            key = b"\x1f"
        elif roll < 0.05:
            key = bytes([rng.randrange(256)])
        else:
            key = rng.choices(keys, weights)[0]
        out += key * rng.randint(1, 300)
    return bytes(out[:length])


def run(sim: str, keys: pathlib.Path, out: pathlib.Path) -> list:
    files = [out.with_suffix(".jsonl"), out.with_suffix(".png"), out.with_suffix(".wav")]
    done = subprocess.run(
        [sim, "--time", "10:00:00", "--keys", str(keys), "--trace", str(files[0]),
         "--screenshot", str(files[1]), "--wav", str(files[2]), "--quiet"],
        capture_output=True)
    return [done.returncode, done.stdout, done.stderr] + [f.read_bytes() for f in files]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--seed", type=int, default=20260101)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    different = 0
    frames = 0
    with tempfile.TemporaryDirectory() as folder:
        tmp = pathlib.Path(folder)
        for i in range(args.files):
            keys = tmp / f"keys{i}"
            keys.write_bytes(key_file(rng))
            old = run(args.old, keys, tmp / "old")
            new = run(args.new, keys, tmp / "new")
            frames += old[3].count(b'"ev":"frame"')
            if old != new:
                different += 1
                kept = pathlib.Path(f"compare_sim_traces_keys{i}")
                kept.write_bytes(keys.read_bytes())
                print(f"file {i}: the builds differ (keys kept as {kept})", file=sys.stderr)
    print(f"{args.files - different} of {args.files} key files give the same trace, screenshot "
          f"and sound ({frames} rally frames)")
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
