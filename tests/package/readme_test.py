# The README's shell commands, as a newcomer runs them: a fresh clone of the tree, the play command
# on a private X display with a serve piped in, then every ```sh block in order, each as written.
# Usage: readme_test.py SOURCE_DIR [WORK_PARENT]   (clones what is committed there, into a folder
# made in WORK_PARENT, by default the system's temporary folder)
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Blocks that cannot run here, by their first line, and why.
SKIPPED = {
    "sudo apt install ./build/package/volley_1.0.0_amd64.deb":
        "installs for the whole machine (CI's tests/package/install_test.sh installs it for real)",
    "sudo cmake --install build --prefix /usr/local":
        "writes to /usr/local (package.deb installs into a scratch prefix)",
    "cmake --preset web && cmake --build --preset web":
        "its server runs until it is stopped (the web label builds and serves the page)",
    "bash scripts/test.sh": "the test command itself, which CI runs",
    "python3 -m venv ~/volley-venv":
        "installs into the home folder (python.pip does it in a scratch environment)",
    "PYTHONPATH=build/python .venv/bin/python examples/train_ppo.py --curve docs/ppo_curve.png":
        "trains for minutes and remakes the curve (python.train runs it short)",
    "PYTHONPATH=build/python .venv/bin/python bench/python/ray_rollouts.py --local 2 --cpus-per-node 2 \\":
        "starts a cluster of its own for a minute (python.ray starts one and checks it)",
    'export RAY_AUTH_TOKEN=$(python3 -c "import secrets; print(secrets.token_hex(32))")':
        "needs a real cluster's machines",
}

# What each block must leave behind, beyond ending with status 0.
LEAVES = {
    "cmake --build build": ["build/package/volley_1.0.0_amd64.deb"],
    "build/src/frontends/sdl/volley --record game.vrp": ["game.vrp", "end.png", "game.wav",
                                                         "game.jsonl"],
    "build/src/frontends/sim/volley-sim --replay game.vrp --video": ["game.mp4"],
}


def first_line(block):
    """A block's first line without its comment: its name here."""
    return re.sub(r"\s+#.*$", "", block.splitlines()[0])


def blocks(readme):
    with open(readme, encoding="utf-8") as f:
        return re.findall(r"^```sh\n(.*?)^```", f.read(), re.S | re.M)


def start_display(work):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    return xvfb, ":" + number


def compiler_cache_env(source, clone):
    """Where the calling build compiles through ccache (scripts/test.sh), the clone's builds do
    too, with paths taken relative to the source folder that holds both trees: the objects
    the clone's commands make with the same flags as that build's come from its cache."""
    if not os.environ.get("CCACHE_DIR") or not shutil.which("ccache"):
        return {}
    if os.path.commonpath([source, clone]) != source:
        return {}
    return {"CMAKE_C_COMPILER_LAUNCHER": "ccache", "CMAKE_CXX_COMPILER_LAUNCHER": "ccache",
            "CCACHE_BASEDIR": source, "CCACHE_NOHASHDIR": "true"}


def main():
    source = os.path.realpath(sys.argv[1])
    parent = sys.argv[2] if len(sys.argv) > 2 else None
    if parent:
        os.makedirs(parent, exist_ok=True)
    work = os.path.realpath(tempfile.mkdtemp(prefix="volley-readme-", dir=parent))
    xvfb = None
    try:
        clone = os.path.join(work, "volley")
        r = subprocess.run(["git", "clone", "-q", source, clone], capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        xvfb, display = start_display(work)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   **compiler_cache_env(source, clone))
        found = blocks(os.path.join(clone, "README.md"))
        first_lines = [first_line(b) for b in found]
        stale = [line for line in SKIPPED if line not in first_lines]
        assert not stale, f"skipped blocks no longer in the README: {stale}"
        ran = 0
        for block in found:
            first = first_line(block)
            if first in SKIPPED:
                print(f"readme: skipped `{first}`: {SKIPPED[first]}")
                continue
            # A serve on standard input, then its end: the window plays it and closes with
            # status 0, as a player who serves and quits.
            r = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=clone, env=env,
                               input=" ", capture_output=True, text=True, timeout=900)
            assert r.returncode == 0, f"`{first}` ended with {r.returncode}:\n{r.stdout}{r.stderr}"
            for prefix, files in LEAVES.items():
                if first.startswith(prefix):
                    missing = [f for f in files if not os.path.isfile(os.path.join(clone, f))]
                    assert not missing, f"`{first}` left no {missing}"
            print(f"readme: ran `{first}`")
            ran += 1
        # The README's pictures and clip are what its commands make.
        r = subprocess.run(["git", "status", "--porcelain", "--", "docs"], cwd=clone,
                           capture_output=True, text=True)
        assert not r.stdout.strip(), f"the README's commands changed:\n{r.stdout}"
        assert ran, "no block ran"
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("readme: passed")


if __name__ == "__main__":
    main()
