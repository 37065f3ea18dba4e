#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang with libFuzzer, address and undefined-behaviour
# sanitizers) and runs each one for a short fixed time over its seed corpus, two at a time.
#
#   scripts/fuzz.sh                      every target, 10 s each
#   FUZZ_SECONDS=600 scripts/fuzz.sh     a longer run
#   scripts/fuzz.sh client_event ...     only the targets named
#
# New inputs go to build/fuzz/corpus/<target>/ (the seeds in fuzz/corpus/ are not touched); a
# crash leaves its input in build/fuzz/artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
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

run_target() {
    local target=$1
    local corpus=$build/corpus/$target
    mkdir -p "$corpus"
    if XDG_RUNTIME_DIR=$runtime "$build/bin/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" >"$build/logs/$target.log" 2>&1; then
        echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$build/logs/$target.log" |
            awk '{print $2}') runs, no crash"
    else
        echo "fuzz $target: FAILED, see $build/logs/$target.log" >&2
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/logs/$target.log" >&2 || true
        return 1
    fi
}

failed=0
pids=()
for target in "${targets[@]}"; do
    if [ ! -x "$build/bin/fuzz_$target" ]; then
        echo "fuzz $target: no such target" >&2
        failed=1
        continue
    fi
    run_target "$target" &
    pids+=($!)
    # Two targets at a time.
    if [ ${#pids[@]} -ge 2 ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
