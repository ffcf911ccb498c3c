# Installs the Debian packages a command needs, when they are missing.
# Sourced by the other scripts: ensure_packages PKG...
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
    echo "volley: installing ${missing[*]}" >&2
    if ! { "${sudo[@]}" apt-get update -qq && \
           DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2; then
        echo "volley: could not install ${missing[*]}; install them with apt-get and try again" >&2
        return 1
    fi
}

# What building the game needs.
build_packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev)
# volley-sim --video: FFmpeg's libraries (without them the option is left out of the build).
build_packages+=(libavformat-dev libavcodec-dev libavutil-dev)
# libvolley: zlib's CRC-32 for the replays it writes, and a C compiler for its C test program.
build_packages+=(zlib1g-dev gcc)
# The Python module (left out of the build without them): pybind11, Python's headers, numpy.
build_packages+=(pybind11-dev python3-pybind11 python3-dev python3-numpy)
# What the tests need beyond that.
test_packages=(libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev python3 xvfb xdotool imagemagick x11-utils clang libclang-rt-14-dev ninja-build bc emscripten librsvg2-bin chromium dpkg-dev file desktop-file-utils man-db lintian python3-numpy pulseaudio faketime)
# The video's tests read it back with ffprobe and ffmpeg.
test_packages+=(ffmpeg)
# The Python module's tests.
test_packages+=(python3-pytest python3-venv)
# The training example and its test: Debian's CPU build of torch (the package index's is a CUDA
# build of several GB), which .venv/ sees through its system site packages.
test_packages+=(python3-torch)
# What scripts/lint.sh needs beyond building: the linters, and every target's libraries and
# headers for a complete compile database (Emscripten's for the browser build's C++).
lint_packages=(clang clang-tidy clang-format cppcheck python3 libgtest-dev libgmock-dev nlohmann-json3-dev libbenchmark-dev libclang-rt-14-dev libx11-dev emscripten librsvg2-bin)
