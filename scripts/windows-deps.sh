#!/usr/bin/env bash
# The Windows build's toolchain and libraries: Debian's mingw-w64 and Wine, and static Windows
# builds of the libraries (zlib, libpng, SDL2) from Debian's own packages, in BUILD/deps/prefix.
#   bash scripts/windows-deps.sh [BUILD]     (BUILD defaults to build-windows)
#   bash scripts/windows-deps.sh --prepare   only what needs root (the packages, the deb-src
#                                            entry), so that the rest can run unattended
# Installs what is missing with apt-get (as root, or through sudo); says what is missing when it
# cannot. The libraries are built once for each set of versions (the sources', the toolchain's
# and this script's) into a cache that outlives the build folder, VOLLEY_CACHE (default
# ~/.cache/volley): BUILD/deps/prefix is a link to it, and a later pass on the machine, from an
# empty build folder or a fresh clone, builds none of them again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
prepare_only=
if [ "${1:-}" = --prepare ]; then
    prepare_only=1
    shift
fi
build=$(realpath -m "${1:-build-windows}")
deps="$build/deps"
prefix="$deps/prefix"
triplet=x86_64-w64-mingw32
# Pinned: the newest source version of libpng1.6 is not fetchable.
libpng_version=1.6.39-2+deb12u5

windows_packages=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev dpkg-dev
                  cmake make ninja-build googletest xvfb evilwm xdotool imagemagick pulseaudio python3-numpy bc)
ensure_packages "${windows_packages[@]}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else
        echo "volley: run as root: $*" >&2
        return 1
    fi
}

# apt-get source needs a deb-src entry: the same URIs and suites as the binary packages' own.
have_sources() {
    grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! have_sources; then
    if [ ! -f /etc/apt/sources.list.d/debian.sources ]; then
        echo "volley: no deb-src entry and no /etc/apt/sources.list.d/debian.sources to copy one from; add a deb-src line for Debian's sources" >&2
        exit 1
    fi
    echo "volley: adding a deb-src entry for Debian's source packages" >&2
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        as_root tee /etc/apt/sources.list.d/volley-deb-src.sources >/dev/null
    quietly "reading the source packages' lists" as_root apt-get update
fi
[ -z "$prepare_only" ] || exit 0

# What the libraries are made from: a change to any of it means another build of them.
toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
source_version() {  # the version apt-get source fetches: the newest the deb-src entries offer
    apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -V | tail -n1
}
sdl2_version=$(source_version libsdl2)
if [ -z "$sdl2_version" ]; then
    echo "volley: apt-cache knows no source of libsdl2: run apt-get update" >&2
    exit 1
fi
key=$({
    echo "libpng1.6 $libpng_version libsdl2 $sdl2_version"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
        libz-mingw-w64-dev binutils-mingw-w64-x86-64 cmake ninja-build
    cat "$0" "$toolchain"
} | sha256sum | cut -c1-16)
cache=${VOLLEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/volley}/windows-libs
cached="$cache/$key"
mkdir -p "$deps" "$cache"

if [ -f "$cached/complete" ]; then
    ln -sfn "$cached" "$deps/prefix.new" && mv -T "$deps/prefix.new" "$prefix" 2>/dev/null || {
        rm -rf "$prefix"
        ln -sfn "$cached" "$prefix"
    }
    echo "volley: the Windows libraries (SDL2 $sdl2_version, libpng $libpng_version) from $cached" >&2
    exit 0
fi

# Installed under a stage beside the cache's entry (DESTDIR), with the entry's own path inside, and
# moved into place whole: a pass cut short, or another one building at the same time, never
# leaves a half entry.
stage=$(mktemp -d "$cache/$key.XXXXXX")
trap 'rm -rf "$stage"' EXIT
prefix="$stage$cached"
# Ninja configures SDL in two thirds of make's time, most of this step.
generator=(-G Ninja)

# zlib is packaged for mingw: its static archive and header are copied beside the others, so
# that one prefix holds every library.
mkdir -p "$prefix/lib" "$prefix/include"
cp /usr/$triplet/lib/libz.a "$prefix/lib/"
cp /usr/$triplet/include/zlib.h /usr/$triplet/include/zconf.h "$prefix/include/"

# A library from Debian's source package, cross-built and installed into the prefix:
# from_source NAME PACKAGE[=VERSION] CMAKE_OPTION...
from_source() {
    local name=$1 package=$2
    shift 2
    rm -rf "${deps:?}/$name"
    mkdir -p "$deps/$name"
    if ! (cd "$deps/$name" && apt-get source -qq --only-source "$package") >"$deps/$name.log" 2>&1; then
        cat "$deps/$name.log" >&2
        echo "volley: cannot fetch $package with apt-get source" >&2
        return 1
    fi
    local src
    src=$(find "$deps/$name" -maxdepth 1 -mindepth 1 -type d -name "${package%%=*}-*" | head -n1)
    {
        cmake -S "$src" -B "$deps/$name/build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DVOLLEY_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$cached" "$@" &&
            cmake --build "$deps/$name/build" -j"${VOLLEY_JOBS:-8}" &&
            DESTDIR="$stage" cmake --install "$deps/$name/build"
    } >>"$deps/$name.log" 2>&1 || {
        tail -n 25 "$deps/$name.log" >&2
        echo "volley: building $name for Windows failed; its output is in $deps/$name.log" >&2
        return 1
    }
    # The sources and objects are not needed once installed.
    rm -rf "${deps:?}/$name"
}

build_libpng() {
    from_source libpng "libpng1.6=$libpng_version" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

# SDL2 from Debian's source package, static, with only what the window uses: video (the
# window's own pixels, no renderer or GL), audio (WASAPI, DirectSound), events, and joysticks and
# game controllers (XInput, DirectInput, HIDAPI); no tests, no SDL2main (volley has its own main).
build_sdl2() {
    from_source sdl2 "libsdl2=$sdl2_version" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_RENDER=OFF \
        -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
        -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_DISKAUDIO=OFF
}

echo "volley: building the Windows libraries (SDL2 $sdl2_version, libpng $libpng_version) into $cache…" >&2
# Both at once: the configure steps are mostly one core's work.
build_libpng &
png_job=$!
build_sdl2 &
sdl_job=$!
status=0
wait "$png_job" || status=1
wait "$sdl_job" || status=1
[ "$status" -eq 0 ] || exit 1
touch "$prefix/complete"
# Another pass may have put the same entry in place meanwhile: then this one is let go.
mv -T "$prefix" "$cached" 2>/dev/null || true
rm -rf "$stage"
trap - EXIT
rm -rf "$deps/prefix"
ln -sfn "$cached" "$deps/prefix"
echo "volley: the Windows libraries built" >&2
