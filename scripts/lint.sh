#!/usr/bin/env bash
# Static analysis of the project's C++: clang-tidy (.clang-tidy), cppcheck (suppressions in
# cppcheck-suppressions.txt) and clang-format (.clang-format). Prints one summary line for each;
# exits 1 when any finds anything, 2 when it cannot run. Installs the Debian packages it needs
# when they are missing.
# Usage: scripts/lint.sh [REGEX...]   only the files whose paths match (default: all)
#   BUILD_DIR  the clang build whose compile database is read (default build-lint)
#   JOBS       parallel clang-tidy runs (default: every core)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
. scripts/deps.sh
ensure_packages "${build_packages[@]}" "${lint_packages[@]}" clang-format || exit 2

build=${BUILD_DIR:-$root/build-lint}
jobs=${JOBS:-$(nproc)}
started=$(date +%s)

# clang-tidy 23 from the Python package index, in a virtual environment of the build folder's:
# it no longer matches its checks against the system's headers, which were most of the work of
# Debian's clang-tidy 14 (three times the time for the same checks). The page's two files stay
# with Debian's 14: Emscripten's libc++ has coroutines only as the TS, which clang 17 dropped.
tidy_version=23.1.7
tidy_venv=$build/clang-tidy-$tidy_version
tidy=$tidy_venv/bin/clang-tidy
if [ ! -x "$tidy" ]; then
    mkdir -p "$build"
    if ! { rm -rf "$tidy_venv" && /usr/bin/python3 -m venv "$tidy_venv" &&
           "$tidy_venv/bin/python" -m pip install --disable-pip-version-check -q \
               "clang-tidy==$tidy_version"; } >"$build/clang-tidy-install.log" 2>&1; then
        cat "$build/clang-tidy-install.log" >&2
        echo "lint: could not install clang-tidy $tidy_version from the Python package index" >&2
        exit 2
    fi
fi

# clang's database as CMake exports it (the lint preset), so that clang-tidy reads the flags its
# own compiler would; the fuzz targets are configured too (they need clang). Configuring again
# picks up new sources.
mkdir -p "$build"
if ! cmake --preset lint -B "$build" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    echo "lint: configuring $build failed" >&2
    exit 2
fi
# The headers the build generates, which the window's code and its tests include.
if ! cmake --build "$build" --target volley_generated_window_keys volley_generated_key_cases \
        >"$build/generate.log" 2>&1; then
    cat "$build/generate.log" >&2
    echo "lint: generating the build's headers in $build failed" >&2
    exit 2
fi
# The page's C++ as the web preset exports it, configured beside (never built).
web_build=$build/web-tree
if ! cmake --preset web -B "$web_build" >"$build/configure-web.log" 2>&1; then
    cat "$build/configure-web.log" >&2
    echo "lint: configuring $web_build failed" >&2
    exit 2
fi
# em++ wraps clang; the flags it adds (the wasm target, its sysroot) go to clang-tidy by hand.
web_cflags=$(em++ --cflags)

# The database the linters read: each source once (the fuzz build compiles the game's sources
# a second time, the page's build a third), and only the project's own files.
db=$build/lint
mkdir -p "$db"
python3 - "$build/compile_commands.json" "$web_build/compile_commands.json" "$web_cflags" \
    "$db/compile_commands.json" "$root" "$@" <<'EOF'
import json, os, re, shlex, sys

native, web, web_cflags, target, root = sys.argv[1:6]
patterns = sys.argv[6:]

def own(entry):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    top = os.path.relpath(path, root).split(os.sep)[0]
    return None if top == ".." or top.startswith("build") else path

def as_clang(entry):
    # em++ stands first; its include folders are in a response file that cppcheck cannot read.
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    out = ["clang++"] + shlex.split(web_cflags)
    for arg in args[1:]:
        if arg.startswith("@"):
            with open(os.path.join(entry["directory"], arg[1:])) as f:
                out += shlex.split(f.read())
        else:
            out.append(arg)
    return {"directory": entry["directory"], "file": entry["file"], "command": shlex.join(out)}

entries, seen, page = [], set(), set()
for source, convert in ((native, None), (web, as_clang)):
    for e in json.load(open(source)):
        path = own(e)
        if path is None or path in seen:
            continue
        seen.add(path)
        if convert:
            page.add(path)
            e = convert(e)
        entries.append(dict(e, file=path))

if patterns:
    pattern = re.compile("|".join(patterns))
    entries = [e for e in entries if pattern.search(e["file"])]
if not entries:
    sys.exit("lint: no source file matches " + " ".join(patterns))
json.dump(entries, open(target, "w"), indent=1)
# The same, split between the two clang-tidys: the native files, and the page's.
for name, part in (("native", [e for e in entries if e["file"] not in page]),
                   ("page", [e for e in entries if e["file"] in page])):
    os.makedirs(os.path.join(os.path.dirname(target), name), exist_ok=True)
    json.dump(part, open(os.path.join(os.path.dirname(target), name, "compile_commands.json"), "w"),
              indent=1)
EOF
files=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$db/compile_commands.json")

status=0

# clang-tidy, one run a file in parallel. A diagnostic in a header shows once for each file
# that includes it: each is counted once.
tidy_log=$build/clang-tidy.log
tidy_ok=1
# The native files by clang-tidy 23, the page's by 14, which knows its deprecated
# performance-faster-string-find by that name only.
{
    failed=0
    run-clang-tidy -clang-tidy-binary "$tidy" -p "$db/native" -j "$jobs" -quiet || failed=1
    if [ "$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' \
            "$db/page/compile_commands.json")" -gt 0 ]; then
        run-clang-tidy -p "$db/page" -j "$jobs" -quiet -checks=performance-faster-string-find ||
            failed=1
    fi
    exit $failed
} 2>"$build/clang-tidy.err" | sed -r -e 's/\x1b\[[0-9;]*m//g' -e 's#/\./#/#g' >"$tidy_log" ||
    tidy_ok=0
tidy_count=$({ grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' "$tidy_log" || true; } |
    sort -u | wc -l)
if [ "$tidy_count" -gt 0 ] || [ "$tidy_ok" -eq 0 ]; then
    # Each diagnostic with its context, once.
    awk '/^[^ ]+:[0-9]+:[0-9]+: (warning|error): / { keep = !seen[$0]++ }
         /^[^ ]*clang-tidy / { keep = 0; next } keep' "$tidy_log"
    grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' \
        "$build/clang-tidy.err" >&2 || true
    status=1
fi
[ "$tidy_ok" -eq 1 ] || echo "lint: clang-tidy failed on some files (see above)" >&2
echo "clang-tidy: $tidy_count warnings in $files files"

# cppcheck over the same files, with the libraries' configurations so that it knows their
# macros (GoogleTest's TEST, SDL's types) and what their functions do.
cppcheck_log=$build/cppcheck.log
cppcheck_ok=1
cppcheck --project="$db/compile_commands.json" -j "$jobs" --quiet \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
    --std=c++20 --library=posix --library=gnu --library=googletest --library=sdl \
    --library=emscripten --suppressions-list=cppcheck-suppressions.txt \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
    2>"$cppcheck_log" || cppcheck_ok=0
cppcheck_count=$(grep -cE '^[^ ]+:[0-9]+:[0-9]+: [a-z]+: .*\[[A-Za-z0-9_]+\]$' "$cppcheck_log" || true)
if [ "$cppcheck_count" -gt 0 ] || [ "$cppcheck_ok" -eq 0 ]; then
    cat "$cppcheck_log"
    status=1
fi
echo "cppcheck: $cppcheck_count warnings in $files files"

# clang-format (.clang-format) over the C++ of src/, tests/, fuzz/ and bench/, headers included:
# each file must stand as clang-format would write it.
mapfile -t format_files < <(python3 - "$root" "$@" <<'EOF'
import os, re, sys

root, patterns = sys.argv[1], sys.argv[2:]
pattern = re.compile("|".join(patterns)) if patterns else None
for top in ("src", "tests", "fuzz", "bench"):
    for folder, subfolders, names in os.walk(os.path.join(root, top)):
        subfolders[:] = sorted(d for d in subfolders if d != "node_modules")
        for name in sorted(names):
            path = os.path.join(folder, name)
            if name.endswith((".cpp", ".h")):
                if not pattern or pattern.search(path):
                    print(path)
EOF
)
format_log=$build/clang-format.log
format_bad=0
: >"$format_log"
if [ ${#format_files[@]} -gt 0 ] &&
        ! clang-format --dry-run -Werror "${format_files[@]}" 2>"$format_log"; then
    format_bad=$({ grep -oE '^[^ :]+:[0-9]+:[0-9]+: (warning|error): ' "$format_log" || true; } |
        cut -d: -f1 | sort -u | wc -l)
    if [ "$format_bad" -gt 0 ]; then
        # The first place in each file, enough to find it; clang-format -i rewrites them.
        awk -F: '/^[^ :]+:[0-9]+:[0-9]+: (warning|error): / && !seen[$1]++' "$format_log"
    else
        cat "$format_log" >&2
        echo "lint: clang-format failed (see above)" >&2
    fi
    status=1
fi
echo "clang-format: $format_bad of ${#format_files[@]} files not formatted"

echo "lint: $(($(date +%s) - started)) s"
exit $status
