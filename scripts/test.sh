#!/usr/bin/env bash
# Builds everything and runs every test: native debug, address and undefined-behaviour
# sanitizers, thread sanitizer, a short run of every fuzz target, and the 32-bit Windows build as
# it ships (win32-release: optimised, debug information split off) under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh

jobs=$(nproc)
# The camera servers that the tests start keep their log in the build tree, not in the user's.
export XDG_STATE_HOME=$PWD/build/state
run_preset() {
    local preset=$1
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: test"
    ctest --preset "$preset" -j "$jobs" --timeout 300
}

run_preset dev
echo "== sdk: the API documentation, without a warning"
cmake --build --preset dev --target docs
echo "== sdk: the dev build installed into a temporary root, the examples built against it and run"
scripts/test-sdk.sh install build/dev
run_preset asan
# The thread sanitizer needs a fixed address-space layout on kernels with high mmap entropy.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "== tsan: build"
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan -j "$jobs"
    echo "== tsan: test"
    setarch "$(uname -m)" -R ctest --preset tsan -j "$jobs" --timeout 300
else
    run_preset tsan
fi

echo "== fuzz: every target for a few seconds"
FUZZ_SECONDS=${FUZZ_SECONDS:-5} scripts/fuzz.sh

echo "== win32: prefix"
scripts/wine-prefix.sh "$PWD/build/win32/wineprefix"
export WINEPREFIX=$PWD/build/win32/wineprefix
trap 'wineserver -k 2>/dev/null || true' EXIT
# One Wine server with its services for the whole run, started here with their output on
# /dev/null: started by the first test instead, they would hold that test's output pipe, and keep
# ctest waiting for it, until the last Wine process of the run has ended.
wineserver -p </dev/null >/dev/null 2>&1
scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
# The Win32 suites run on the shipped build alone: the debug build (preset win32) runs the same
# tests with the same results, and no code of ours differs between the two but the optimisation.
run_preset win32-release

echo "== sdk: the packages of the tested builds (scripts/package.sh makes them from release builds)"
packages=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$packages"' EXIT
scripts/package.sh --output "$packages" build/dev build/win32-release
scripts/test-sdk.sh deb "$packages"/zivodizu_*.deb
scripts/test-sdk.sh zip "$packages"/zivodizu-*-win32.zip
echo "All tests passed."
