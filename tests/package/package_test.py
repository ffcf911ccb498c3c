# The installed game: `cmake --install` puts every file in place; CPack's Debian package, unpacked
# by `dpkg -x` into a scratch root, runs from there (volley-sim --help, volley under Xvfb).
# Usage: package_test.py BUILD_DIR SDL_TESTS_DIR
import glob
import os
import shutil
import subprocess
import sys
import tempfile

build, sdl_tests = sys.argv[1], sys.argv[2]
sys.path.insert(0, sdl_tests)
from xsession import Session  # noqa: E402

INSTALLED = [
    "games/volley",
    "games/volley-sim",
    "share/applications/volley.desktop",
    "share/icons/hicolor/scalable/apps/volley.svg",
    "share/man/man6/volley.6.gz",
    "share/man/man6/volley-sim.6.gz",
    "share/doc/volley/copyright",
    "share/doc/volley/changelog.gz",
    "share/doc/volley/replay-format.md",
]


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def check_files(prefix):
    missing = [p for p in INSTALLED if not os.path.isfile(os.path.join(prefix, p))]
    assert not missing, f"not installed: {missing}"
    for exe in ("games/volley", "games/volley-sim"):
        assert os.access(os.path.join(prefix, exe), os.X_OK), exe
    r = run(["desktop-file-validate", os.path.join(prefix, "share/applications/volley.desktop")])
    assert r.returncode == 0 and not r.stdout.strip(), r.stdout + r.stderr
    for page in ("volley.6.gz", "volley-sim.6.gz"):
        r = run(["man", "--warnings", "-E", "UTF-8", "-l", os.path.join(prefix, "share/man/man6", page)],
                env={k: v for k, v in dict(os.environ, MANWIDTH="80").items()
                     if k != "MAN_KEEP_FORMATTING"})
        assert r.returncode == 0, r.stderr
        assert not r.stderr.strip(), f"{page}: {r.stderr}"
        assert "NAME" in r.stdout and "OPTIONS" in r.stdout, page


def check_deb(deb):
    fields = run(["dpkg-deb", "-f", deb, "Package", "Section", "Depends"]).stdout
    assert "Package: volley" in fields and "Section: games" in fields, fields
    for lib in ("libsdl2-2.0-0", "libpng16-16", "libc6"):
        assert lib in fields, f"{lib} missing from {fields}"
    if shutil.which("lintian"):
        r = run(["lintian", "--no-tag-display-limit", deb])
        found = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
        assert not found, "\n".join(found)


# The library's packages: what each holds (in Debian's multiarch folder), and lintian's word on each.
LIB = "usr/lib/" + subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                                  text=True, check=True).stdout.strip()
LIBRARY_PACKAGES = {
    "libvolley1": [f"{LIB}/libvolley.so.1", "usr/share/doc/libvolley1/copyright"],
    "libvolley-dev": ["usr/include/volley/volley.h", f"{LIB}/libvolley.a", f"{LIB}/libvolley.so",
                      f"{LIB}/pkgconfig/volley.pc", "usr/share/doc/libvolley-dev/copyright"],
}


def check_library_debs(pkg_dir, root):
    for name, files in LIBRARY_PACKAGES.items():
        debs = glob.glob(os.path.join(pkg_dir, f"{name}_*.deb"))
        assert len(debs) == 1, (name, debs)
        if shutil.which("lintian"):
            r = run(["lintian", "--no-tag-display-limit", debs[0]])
            found = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
            assert not found, "\n".join(found)
        r = run(["dpkg", "-x", debs[0], root])
        assert r.returncode == 0, r.stderr
        missing = [f for f in files if not os.path.lexists(os.path.join(root, f))]
        assert not missing, f"{name} lacks {missing}"
    check_library_depends(pkg_dir, root)


def check_library_depends(pkg_dir, root):
    """libvolley1's Depends, kept by hand in packaging/, are what dpkg-shlibdeps finds."""
    if not shutil.which("dpkg-shlibdeps"):
        return
    deb = glob.glob(os.path.join(pkg_dir, "libvolley1_*.deb"))[0]
    kept = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
    lib = os.path.realpath(os.path.join(root, LIBRARY_PACKAGES["libvolley1"][0]))
    scratch = os.path.join(root, "shlibdeps")
    os.makedirs(os.path.join(scratch, "debian"))
    with open(os.path.join(scratch, "debian", "control"), "w") as f:
        f.write("Source: libvolley\n\nPackage: libvolley1\nArchitecture: any\n")
    r = run(["dpkg-shlibdeps", "-O", lib], cwd=scratch)
    assert r.returncode == 0, r.stderr
    found = r.stdout.strip().split("=", 1)[1]
    if "libasan" in found:
        # A sanitized build's packages are never shipped; its library needs the sanitizers' runtimes.
        print("package: libvolley1's Depends not compared: a sanitized library")
        return
    assert kept == found, f"libvolley1 Depends: {kept!r}; dpkg-shlibdeps: {found!r}"


def check_unpacked(root):
    games = os.path.join(root, "usr/games")
    r = run([os.path.join(games, "volley-sim"), "--help"])
    assert r.returncode == 0 and r.stdout.startswith("Usage: volley-sim"), r
    r = run([os.path.join(games, "volley-sim"), "--quiet", "--keys", "-", "--screenshot",
             os.path.join(root, "court.png")], input=" " + "." * 500)
    assert r.returncode == 0, r.stderr
    r = run([os.path.join(games, "volley"), "--version"])
    assert r.returncode == 0 and r.stdout.startswith("volley "), r
    with Session(os.path.join(games, "volley")) as s:
        s.start()
        s.find_window()
        s.key("space")
        s.key("Escape")
        got = s.wait_exit(10)
        assert got == 0, (got, s.output())


def main():
    tmp = tempfile.mkdtemp(prefix="volley-package-")
    try:
        prefix = os.path.join(tmp, "prefix")
        r = run(["cmake", "--install", build, "--prefix", prefix])
        assert r.returncode == 0, r.stdout + r.stderr
        check_files(prefix)

        r = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                 os.path.join(tmp, "pkg")], timeout=300)
        assert r.returncode == 0, r.stdout + r.stderr
        debs = glob.glob(os.path.join(tmp, "pkg", "volley_*.deb"))
        assert len(debs) == 1, debs
        check_deb(debs[0])

        root = os.path.join(tmp, "root")
        r = run(["dpkg", "-x", debs[0], root])
        assert r.returncode == 0, r.stderr
        check_files(os.path.join(root, "usr"))
        check_unpacked(root)
        check_library_debs(os.path.join(tmp, "pkg"), os.path.join(tmp, "lib-root"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("package: passed")


if __name__ == "__main__":
    main()
