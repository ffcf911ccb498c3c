# Installs the Debian packages a command needs, when they are missing, and runs the scripts' long
# steps with one line each, their full output in a log.
# Sourced by the other scripts: ensure_packages PKG...; quietly WHAT CMD...; build_quietly ARGS...

# The steps' full output, named when one fails. A script may choose its own (play.sh, test.sh).
volley_log=${volley_log:-}
volley_log_init() {
    if [ -z "$volley_log" ]; then
        volley_log=$(mktemp "${TMPDIR:-/tmp}/volley.XXXXXX.log")
    fi
}

# The end of a failed step's output (the log from byte START on), and where the rest is.
volley_failed() {
    local what=$1 start=$2 log=$volley_log
    echo "volley: $what failed; the last lines of its output:" >&2
    tail -c +"$((start + 1))" "$log" | tail -n 25 | sed 's/^/    /' >&2
    echo "volley: the full output is in $log" >&2
}

# quietly WHAT CMD...: one line, CMD's output into the log, and on failure its end and the log.
quietly() {
    local what=$1
    shift
    volley_log_init
    local log=$volley_log start
    echo "volley: $what…" >&2
    echo "==== $what: $*" >>"$log"
    start=$(wc -c <"$log")
    if ! "$@" >>"$log" 2>&1; then
        volley_failed "$what" "$start"
        return 1
    fi
}

# build_quietly ARGS...: cmake --build ARGS, telling how far it is ("building… 42 %") from the
# build tool's own counts: on a terminal in one line, elsewhere (CI's log) every tenth.
build_quietly() {
    local pid status=0 percent shown=-1 line
    volley_log_init
    local log=$volley_log
    echo "==== cmake --build $*" >>"$log"
    local start
    start=$(wc -c <"$log")
    cmake --build "$@" >>"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        # make says "[ 42%]", Ninja "[12/345]".
        line=$(tail -c +"$((start + 1))" "$log" | tail -c 4096 | grep -oE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' | tail -n 1) || true
        [ -n "$line" ] || continue
        if [[ $line == *%* ]]; then
            percent=${line//[^0-9]/}
        else
            line=${line#[}
            line=${line%]}
            percent=$((100 * ${line%/*} / ${line#*/}))
        fi
        if [ -t 2 ]; then
            [ "$percent" -ne "$shown" ] && printf '\rvolley: building… %3d %%' "$percent" >&2
            shown=$percent
        elif [ $((percent / 10)) -gt $((shown < 0 ? -1 : shown / 10)) ]; then
            echo "volley: building… $percent %" >&2
            shown=$percent
        fi
    done
    wait "$pid" || status=$?
    [ -t 2 ] && [ "$shown" -ge 0 ] && printf '\r\033[K' >&2
    if [ "$status" -ne 0 ]; then
        volley_failed "the build (cmake --build $*)" "$start"
        return "$status"
    fi
    echo "volley: built" >&2
}

# volley_apt_install [sudo] -- PKG...
volley_apt_install() {
    local sudo=()
    while [ "$1" != -- ]; do sudo+=("$1"); shift; done
    shift
    "${sudo[@]}" apt-get update -qq </dev/null &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "$@" </dev/null
}

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "volley: these Debian packages are missing: ${missing[*]}; install them as root (apt-get install ${missing[*]})" >&2
            return 1
        fi
    fi
    local count="${#missing[@]} packages"
    [ ${#missing[@]} -eq 1 ] && count="1 package"
    if ! quietly "installing $count (${missing[*]})" volley_apt_install "${sudo[@]}" -- "${missing[@]}"; then
        echo "volley: could not install ${missing[*]}; install them with apt-get and try again" >&2
        return 1
    fi
}

# What building the game needs.
build_packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev)
# The window asks RealtimeKit for its priority over the system bus.
build_packages+=(libdbus-1-dev)
# volley-sim --video: FFmpeg's libraries (without them the option is left out of the build).
build_packages+=(libavformat-dev libavcodec-dev libavutil-dev)
# libvolley: zlib's CRC-32 for the replays it writes, and a C compiler for its C test program.
build_packages+=(zlib1g-dev gcc)
# The Python module (left out of the build without them): pybind11, Python's headers, numpy.
build_packages+=(pybind11-dev python3-pybind11 python3-dev python3-numpy)
# What the tests need beyond that.
# ccache: package.readme's fresh clone takes build/'s objects instead of compiling them again.
test_packages=(ccache libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev python3 xvfb xdotool imagemagick x11-utils clang libclang-rt-14-dev ninja-build bc emscripten librsvg2-bin chromium dpkg-dev file desktop-file-utils man-db lintian python3-numpy pulseaudio faketime)
# The window as an ordinary account: a system bus, polkitd and RealtimeKit of the tests' own.
test_packages+=(rtkit dbus-bin)
# The video's tests read it back with ffprobe and ffmpeg.
test_packages+=(ffmpeg)
# The Python module's tests.
test_packages+=(python3-pytest python3-venv)
# The training example and its test: Debian's CPU build of torch (the package index's is a CUDA
# build of several GB), which .venv/ sees through its system site packages.
test_packages+=(python3-torch)
# What scripts/lint.sh needs beyond building: the linters (clang-tidy 23 comes from the Python
# package index, into a virtual environment: python3-venv), and every target's libraries and
# headers for a complete compile database (Emscripten's for the browser build's C++).
lint_packages=(clang clang-tidy clang-format cppcheck python3 python3-venv libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev libclang-rt-14-dev libx11-dev emscripten librsvg2-bin)
