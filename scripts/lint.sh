#!/usr/bin/env bash
# Static analysis of the project's C++: clang-tidy (.clang-tidy) and cppcheck (suppressions in
# cppcheck-suppressions.txt). Prints one summary line for each; exits 1 when either finds
# anything, 2 when it cannot run. Installs the Debian packages it needs when they are missing.
# Usage: scripts/lint.sh [REGEX...]   only the files whose paths match (default: all)
#   BUILD_DIR  the clang build whose compile database is read (default build-lint)
#   JOBS       parallel clang-tidy runs (default: every core)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
. scripts/deps.sh
ensure_packages "${build_packages[@]}" "${lint_packages[@]}" || exit 2

build=${BUILD_DIR:-$root/build-lint}
jobs=${JOBS:-$(nproc)}
started=$(date +%s)

# clang's database, so that clang-tidy reads the flags its own compiler would; the fuzz
# targets are configured too (they need clang). Configuring again picks up new sources.
mkdir -p "$build"
if ! cmake --preset lint -B "$build" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    echo "lint: configuring $build failed" >&2
    exit 2
fi

# The database the linters read: each source once (the fuzz build compiles the game's sources
# a second time), only the project's own files, and the browser build's C++ added.
db=$build/lint
mkdir -p "$db"
python3 - "$build/compile_commands.json" "$db/compile_commands.json" "$root" "$@" <<'EOF'
import glob, json, os, re, shlex, sys

source, target, root, patterns = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
entries, seen = [], set()
for e in json.load(open(source)):
    path = os.path.normpath(os.path.join(e["directory"], e["file"]))
    top = os.path.relpath(path, root).split(os.sep)[0]
    if path in seen or top == ".." or top.startswith("build"):
        continue
    seen.add(path)
    entries.append(dict(e, file=path))

# The browser build (src/frontends/web/CMakeLists.txt) is compiled by Emscripten; natively,
# clang reads it with Emscripten's own headers placed after the system's.
web = os.path.join(root, "src/frontends/web")
emscripten = "/usr/share/emscripten"
if os.path.exists(os.path.join(emscripten, "system/include/emscripten.h")):
    includes = ["compat", "../../platform", "../../game", "../../common", "../../records", "."]
    flags = ["clang++", "-std=c++20", "-Wall", "-Wextra", "-ffp-contract=off", "-fno-math-errno"]
    flags += ["-I" + os.path.normpath(os.path.join(web, i)) for i in includes]
    flags += ["-idirafter", emscripten + "/system/include",
              "-idirafter", emscripten + "/cache/sysroot/include/emscripten"]  # its version.h
    for path in sorted(glob.glob(os.path.join(web, "*.cpp"))):
        entries.append({"directory": web, "file": path,
                        "command": shlex.join(flags + ["-c", path, "-o", "/dev/null"])})
else:
    print("lint: Emscripten's headers are missing; the browser build's C++ is not checked",
          file=sys.stderr)

if patterns:
    pattern = re.compile("|".join(patterns))
    entries = [e for e in entries if pattern.search(e["file"])]
if not entries:
    sys.exit("lint: no source file matches " + " ".join(patterns))
json.dump(entries, open(target, "w"), indent=1)
EOF
files=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$db/compile_commands.json")

status=0

# clang-tidy, one run a file in parallel. A diagnostic in a header shows once for each file
# that includes it: each is counted once.
tidy_log=$build/clang-tidy.log
tidy_ok=1
run-clang-tidy -p "$db" -j "$jobs" -quiet 2>"$build/clang-tidy.err" |
    sed -r -e 's/\x1b\[[0-9;]*m//g' -e 's#/\./#/#g' >"$tidy_log" || tidy_ok=0
tidy_count=$({ grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' "$tidy_log" || true; } |
    sort -u | wc -l)
if [ "$tidy_count" -gt 0 ] || [ "$tidy_ok" -eq 0 ]; then
    # Each diagnostic with its context, once.
    awk '/^[^ ]+:[0-9]+:[0-9]+: (warning|error): / { keep = !seen[$0]++ }
         /^clang-tidy/ { keep = 0; next } keep' "$tidy_log"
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

echo "lint: $(($(date +%s) - started)) s"
exit $status
