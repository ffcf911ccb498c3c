#!/usr/bin/env bash
# Builds everything and runs every test: once as shipped, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs the Debian packages it needs when they are missing.
# The installs, configures and builds say one line each; their output goes to build/test.log, whose
# end is shown when one fails. The tests' own output is as ctest gives it.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
export volley_log=$PWD/build/test.log  # the Windows pass writes into it too
: >"$volley_log"
. scripts/deps.sh
# Every package the run needs, the lint's and the Windows pass's among them, before anything
# starts: the work that runs beside the tests runs unattended, where no password can be asked for.
ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${lint_packages[@]}"
bash scripts/windows-deps.sh --prepare
# The browser tests drive Chromium from Node; a Node from elsewhere serves as well as Debian's.
command -v npm >/dev/null 2>&1 || ensure_packages nodejs npm

# The Python tests' packages from the Python package index, in .venv/.
bash scripts/python-env.sh

jobs=$(nproc)
# build/ compiles through ccache, into build/ccache: package.readme's fresh clone builds the same
# objects with the same flags, and takes them from there instead of compiling them again. (A
# build/ configured before without it stays as it is: the clone then compiles its own.)
export CCACHE_DIR=$PWD/build/ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
launcher=()
if command -v ccache >/dev/null; then
    launcher=(env CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The dev preset forces tests, benchmarks and the window on at every configure: a folder
# configured by play.sh has the tests switched off.
quietly "configuring build/ (the dev preset)" "${launcher[@]}" cmake --preset dev
build_quietly --preset dev -j"$jobs"
# Work that waits for no test, started now at the lowest priority: it takes only the CPU time
# that the test passes below leave idle (they mostly wait on the game's pace), and what is left of
# it runs once they are over. Its own log; the lint's lines are shown when it is waited for.
background_log=$PWD/build/background.log
: >"$background_log"
rm -f build/lint.status build/lint.out
set -m  # its own process group, which the trap below ends whole if this script stops early
(
    volley_log=$background_log
    export VOLLEY_JOBS=$jobs
    status=0
    nice -n 19 bash scripts/windows-deps.sh build-windows >>"$background_log" 2>&1 || status=1
    nice -n 19 bash scripts/lint.sh >build/lint.out 2>&1 || echo $? >build/lint.status
    # The fuzzers' build, which their timed runs below would otherwise begin with.
    nice -n 19 bash fuzz/run.sh 0 >>"$background_log" 2>&1 || status=1
    exit $status
) </dev/null &
background=$!
set +m
trap 'kill -- -$background 2>/dev/null || true' EXIT
echo "volley: the Windows libraries, the lint and the fuzzers' build run beside the tests, at the lowest priority (build/background.log)" >&2

# Twice as many tests as cores at once: the window's tests mostly wait on the game's own pace (a
# point lasts seconds on any machine), so as many as cores would leave them idle. Those that need
# more than a core say so (PROCESSORS), and those held to the real clock hold on a loaded machine
# (HACKING.md, "Tests against the real clock").
test_jobs=$((2 * jobs))
ctest --preset dev --no-tests=error -j"$test_jobs"

# The asan test preset sets the sanitizers' options; SDL's D-Bus connection is never freed by SDL
# itself, and nothing of ours is suppressed (tests/lsan.supp).
quietly "configuring build-asan/ (the asan preset)" cmake --preset asan
build_quietly --preset asan -j"$jobs"
echo "volley: under the sanitizers three tests skip by design, and run in the pass above:" \
    "replay.window.stepped (the system's Python, not built with the sanitizers, cannot load a" \
    "sanitized libvolley), sdl.window.double_hit (libfaketime's and AddressSanitizer's" \
    "wrappers of the thread waits break each other) and lib.GameSlots.TheBlocksGoBackWithTheirLastGame" \
    "(the sanitizer's own heap serves the games, so the library maps no blocks to give back)" >&2
ctest --preset asan --no-tests=error -j"$test_jobs"

# What ran beside the tests: the lint (clang-tidy, cppcheck and clang-format over the project's
# code: no warnings), the Windows libraries and the fuzzers' build.
echo "volley: waiting for the work beside the tests…" >&2
background_status=0
wait "$background" || background_status=$?
trap - EXIT
cat build/lint.out >&2
if [ -f build/lint.status ]; then
    echo "volley: the lint failed (status $(cat build/lint.status))" >&2
    exit 1
fi
if [ "$background_status" -ne 0 ]; then
    tail -n 25 "$background_log" | sed 's/^/    /' >&2
    echo "volley: the Windows libraries or the fuzzers' build failed; the full output is in $background_log" >&2
    exit 1
fi

# The Windows build (mingw-w64), its tests under Wine, and volley.exe and volley-sim.exe against
# the Linux programs.
bash scripts/windows-test.sh build/src/frontends/sim/volley-sim

# The fuzzers, for a bounded time each, under the sanitizers (clang and its fuzzer runtime).
bash fuzz/run.sh 20

# In CI (as root on a throw-away machine): the Debian package installed for real and started.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    bash tests/package/install_test.sh build
fi
