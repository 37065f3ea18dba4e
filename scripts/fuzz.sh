#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang with libFuzzer, address and undefined-behaviour
# sanitizers) and runs each one for a short fixed time over its corpus, two at a time.
#
#   scripts/fuzz.sh                      every target, 10 s each
#   FUZZ_SECONDS=600 scripts/fuzz.sh     a longer run
#   scripts/fuzz.sh client_event ...     only the targets named
#
# A campaign: each target until 10 million runs or 30 minutes, five at a time, then its corpus
# minimised back into fuzz/corpus/<target>/:
#
#   FUZZ_SECONDS=1800 FUZZ_RUNS=10000000 FUZZ_JOBS=5 FUZZ_MERGE=1 nice -n 10 scripts/fuzz.sh
#
# New inputs go to build/fuzz/corpus/<target>/ (fuzz/corpus/ is not touched unless FUZZ_MERGE
# is set); a crash leaves its input in build/fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
runs=${FUZZ_RUNS:--1}
jobs=${FUZZ_JOBS:-2}
merge=${FUZZ_MERGE:-0}
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for seeds in fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

# Named objects (mailslots, events) of the targets live in a runtime folder of their own.
runtime=$(mktemp -d /tmp/zivodizu-fuzz.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$build/artifacts" "$build/logs"

# minimise TARGET: the seeds of fuzz/corpus/TARGET/ (seed-*), then whatever else of that folder
# and of the run's corpus adds coverage to them, become the new fuzz/corpus/TARGET/.
minimise() {
    local target=$1
    local fresh=$build/merged/$target
    rm -rf "$fresh"
    mkdir -p "$fresh"
    cp "fuzz/corpus/$target"/seed-* "$fresh"/
    XDG_RUNTIME_DIR=$runtime "$build/bin/fuzz_$target" -merge=1 -timeout=10 \
        "$fresh" "fuzz/corpus/$target" "$build/corpus/$target" >"$build/logs/$target.merge.log" 2>&1
    rm -rf "fuzz/corpus/$target"
    mv "$fresh" "fuzz/corpus/$target"
}

run_target() {
    local target=$1
    local corpus=$build/corpus/$target
    local log=$build/logs/$target.log
    local before start
    mkdir -p "$corpus"
    before=$(find "fuzz/corpus/$target" -type f | wc -l)
    start=$SECONDS
    if ! XDG_RUNTIME_DIR=$runtime "$build/bin/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -runs="$runs" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
        echo "fuzz $target: FAILED, see $log" >&2
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" >&2 || true
        return 1
    fi
    local took=$((SECONDS - start))
    local executed coverage
    executed=$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    if [ "$merge" = 1 ]; then
        minimise "$target"
        echo "fuzz $target: $executed runs in ${took} s, $coverage, no crash;" \
            "corpus $before -> $(find "fuzz/corpus/$target" -type f | wc -l) files" \
            "($(cat "fuzz/corpus/$target"/* | wc -c) bytes)"
    else
        echo "fuzz $target: $executed runs in ${took} s, $coverage, no crash"
    fi
}

failed=0
running=0
for target in "${targets[@]}"; do
    if [ ! -x "$build/bin/fuzz_$target" ]; then
        echo "fuzz $target: no such target" >&2
        failed=1
        continue
    fi
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
