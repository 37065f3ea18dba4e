#!/usr/bin/env bash
# Makes the SDK's packages in build/packages: a .deb (with its -dbgsym .ddeb) and a .tar.gz from a
# release build, and a .zip of the Win32 release build.
#
#   scripts/package.sh [--output FOLDER] [POSIX-BUILD WIN32-BUILD]
#
# With two build folders it packages those builds as they stand instead of making release builds
# (the test command packages the builds it tested).
set -euo pipefail
cd "$(dirname "$0")/.."
output=$PWD/build/packages
if [ "${1:-}" = --output ]; then
    output=$(realpath -m "$2")
    shift 2
fi
case $# in
    0)
        scripts/setup.sh
        jobs=$(nproc)
        cmake --preset release -B build/package -DZIVODIZU_BUILD_TESTS=OFF \
            -DZIVODIZU_BUILD_BENCH=OFF >/dev/null
        cmake --build build/package -j "$jobs"
        cmake --preset win32-release -B build/package-win32 -DZIVODIZU_BUILD_TESTS=OFF >/dev/null
        cmake --build build/package-win32 -j "$jobs"
        set -- build/package build/package-win32
        ;;
    2) ;;
    *)
        echo "usage: $0 [--output FOLDER] [POSIX-BUILD WIN32-BUILD]" >&2
        exit 2
        ;;
esac
mkdir -p "$output"
for build in "$@"; do
    cpack --config "$build/CPackConfig.cmake" -B "$output" >/dev/null
done
rm -rf "$output/_CPack_Packages"
echo "Packages in $output:"
ls -l "$output"
