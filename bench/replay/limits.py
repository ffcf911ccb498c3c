#!/usr/bin/python3
"""What the replay reader costs at its extremes, measured on the real volley-sim:
(a) the time to refuse a 1 MB crafted file holding a false end marker every 12 bytes, beside the
    time to refuse a file of 20 bytes (the program's own start and end);
(b) the peak memory (max RSS) of `volley-sim --replay X --quiet` on a 64 MiB replay, recorded by
    volley-sim from keys that keep a rally going with a record a read, beside that of a tiny
    replay; with the replay's size, its play time and the wall time of playing it.
Usage: bench/replay/limits.py [BUILD_DIR]   (default: build)"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

build = sys.argv[1] if len(sys.argv) > 1 else "build"
sim = os.path.join(build, "src/frontends/sim/volley-sim")
if not os.access(sim, os.X_OK):
    sys.exit(f"limits.py: {sim} not built (cmake --build {build})")
if not os.access("/usr/bin/time", os.X_OK):
    sys.exit("limits.py: GNU time is missing (apt-get install time)")


def run(args):
    """Wall seconds, max RSS in KiB and exit status of one run of volley-sim."""
    # A child of this script would count the script's own memory from before its exec: GNU
    # time's child starts small.
    with tempfile.NamedTemporaryFile("r") as rss:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name, sim] + args,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        return wall, int(rss.read().split()[-1]), status


def best(args, n=5):
    return min(run(args)[0] for _ in range(n))


def crafted(size):
    """A header, then every 12 bytes 'VEND', a length that holds there, and a wrong checksum."""
    out = bytearray(b"VOLLEYRP\x01\x00\x0a\x00\x00\x00")
    while len(out) < size - 12:
        out += b"VEND" + struct.pack("<I", len(out)) + b"crc?"
    out += b"VEND" + struct.pack("<I", 0) + b"\0\0\0\0"  # a length that matches nothing
    return bytes(out)


with tempfile.TemporaryDirectory() as work:
    bad = os.path.join(work, "crafted.vrp")
    with open(bad, "wb") as f:
        f.write(crafted(1 << 20))
    small = os.path.join(work, "small.vrp")
    with open(small, "wb") as f:
        f.write(b"not a replay at all\n")
    _, _, status = run(["--replay", bad, "--quiet"])
    assert status == 2, f"the crafted file was not refused (status {status})"
    refuse = best(["--replay", bad, "--quiet"])
    start_end = best(["--replay", small, "--quiet"])
    print(f"refusing a {os.path.getsize(bad):,}-byte file with a false end marker every 12 bytes: "
          f"{refuse * 1000:.1f} ms (a 20-byte file: {start_end * 1000:.1f} ms; best of 5)")

    # A level serve nobody misses, then keys a rally ignores, each unlike the one before: a
    # record of 4 bytes a rally frame.
    target = 64 << 20
    keys = os.path.join(work, "keys")
    with open(keys, "wb") as f:
        f.write(b" " + b".x" * (target // 8))
    big = os.path.join(work, "big.vrp")
    record_s, _, status = run(["--time", "10:00:00.00", "--keys", keys, "--record", big,
                               "--quiet"])
    assert status == 0, f"recording failed (status {status})"
    tiny = os.path.join(work, "tiny.vrp")
    with open(keys, "wb") as f:
        f.write(b" .x")
    run(["--time", "10:00:00.00", "--keys", keys, "--record", tiny, "--quiet"])

    summary = subprocess.run([sim, "--replay", big], capture_output=True, text=True).stdout
    play_s, rss_big, status = run(["--replay", big, "--quiet"])
    assert status == 0, f"replaying failed (status {status})"
    _, rss_tiny, _ = run(["--replay", tiny, "--quiet"])
    size = os.path.getsize(big)
    with open(big, "rb") as f:
        f.seek(-12, 2)
        assert f.read(4) == b"VEND"
    print(f"a replay of {size:,} bytes ({size / (1 << 20):.1f} MiB), recorded in {record_s:.1f} s: "
          f"{summary.strip()}")
    print(f"volley-sim --replay --quiet: max RSS {rss_big / 1024:.1f} MiB "
          f"(a replay of {os.path.getsize(tiny)} bytes: {rss_tiny / 1024:.1f} MiB), "
          f"played in {play_s:.1f} s")
