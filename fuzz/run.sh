#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and prints its speed and the coverage it reached.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]  (default 60 s each, every target; exit 1 on a finding;
#   0 seconds: build the targets and run none)
#   BUILD_DIR     the clang build to use or make with the fuzz preset (default: the preset's build-fuzz)
#   FUZZ_BIN_DIR  run the targets already built there, without configuring or building
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_game fuzz_lib fuzz_time fuzz_sim_options fuzz_replay)

if ! [[ $seconds =~ ^[0-9]+$ ]] || { [ "$seconds" -lt 1 ] && [ -n "${FUZZ_BIN_DIR:-}" ]; }; then
    echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

bin_dir=${FUZZ_BIN_DIR:-}
if [ -z "$bin_dir" ]; then
    build=${BUILD_DIR:-$root/build-fuzz}
    if [ ! -f "$build/CMakeCache.txt" ]; then
        source "$root/scripts/deps.sh"
        ensure_packages clang libclang-rt-14-dev cmake ninja-build libpng-dev || exit 2
        (cd "$root" && cmake --preset fuzz -B "$build" >/dev/null) || exit 2
    fi
    cmake --build "$build" --target "${targets[@]}" >/dev/null || {
        echo "fuzz/run.sh: building ${targets[*]} in $build failed" >&2
        exit 2
    }
    bin_dir=$build/fuzz
fi
[ "$seconds" -gt 0 ] || exit 0

# The game target runs a few hundred reads of an input at most (its own budget).
max_len_of() {
    case $1 in
        fuzz_game) echo 260 ;;
        fuzz_lib) echo 512 ;;
        fuzz_time) echo 64 ;;
        fuzz_replay) echo 4096 ;;
        *) echo 1024 ;;
    esac
}

# One target for its time; its line of the table goes into RESULT, its findings to standard error.
fuzz_one() {
    local target=$1 result_file=$2
    local exe=$bin_dir/$target seeds=$root/fuzz/corpus/$target
    if [ ! -x "$exe" ] || [ ! -d "$seeds" ]; then
        echo "fuzz/run.sh: no target $exe or no seeds $seeds" >&2
        return 1
    fi
    # New inputs go to a scratch corpus beside the binary; the seeds in the tree are only read.
    local scratch=$bin_dir/corpus/$target artifacts=$bin_dir/artifacts/$target/
    local log=$bin_dir/$target.log
    mkdir -p "$scratch" "$artifacts"
    # libFuzzer's own failure code is 77, which CTest would read as a skip.
    "$exe" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -timeout=10 \
        -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$scratch" "$seeds" >"$log" 2>&1
    local rc=$?
    local done_line
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
    field() { sed -nE "s/.* $1: ([^ ]+).*/\1/p" <<<"$done_line"; }
    stat() { sed -nE "s/^stat::$1: *([0-9]+).*/\1/p" "$log" | tail -n 1; }
    local corpus result=ok
    corpus=$(field corp)
    [ $rc -eq 0 ] || result="FAILED (status $rc; see $log and $artifacts)"
    printf '%-18s %6s %10s %8s %6s %7s %7s  %s\n' "$target" "$seconds" "$(stat number_of_executed_units)" \
        "$(stat average_exec_per_sec)" "$(field cov)" "$(field ft)" "${corpus%%/*}" "$result" \
        >"$result_file"
    if [ $rc -ne 0 ]; then
        grep -E 'ERROR|SUMMARY|fuzz_|runtime error' "$log" | head -n 20 >&2
        return 1
    fi
}

# As many targets at once as there are cores, each for its whole time: on a small machine the
# same fuzzing in less of the clock.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
slots=$(nproc)
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
    { fuzz_one "$target" "$results/$target" || touch "$results/$target.failed"; } &
done
wait
status=0
printf '%-18s %6s %10s %8s %6s %7s %7s  %s\n' target seconds runs exec/s cov ft corpus result
for target in "${targets[@]}"; do
    [ ! -f "$results/$target" ] || cat "$results/$target"
    [ ! -e "$results/$target.failed" ] || status=1
done
exit $status
