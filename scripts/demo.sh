#!/usr/bin/env bash
# The main job: builds the release products into a private installation folder and runs vxcam
# against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release -B build/demo -DZIVODIZU_BUILD_TESTS=OFF -DZIVODIZU_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
bin=$PWD/build/demo/bin
printf '[Communication]\nAddress=0.0.0.0\n' >"$bin/DUVAVAZI.INI"
echo "\$ vxcam models"
"$bin/vxcam" models
