#!/usr/bin/env bash
# The main job: builds the release products into a private installation folder, lays out a
# sample camera for the camera server beside them and runs vxcam against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release -B build/demo -DZIVODIZU_BUILD_TESTS=OFF -DZIVODIZU_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
bin=$PWD/build/demo/bin
printf '[Communication]\nAddress=0.0.0.0\n' >"$bin/DUVAVAZI.INI"

# The sample camera: a VX-100 whose storage is a folder with a couple of files. The server
# that the library starts reads camera_server.cfg beside itself (see server/README.md).
storage=$PWD/build/demo/storage
mkdir -p "$storage"
printf 'Sample storage of the demo camera.\n' >"$storage/README.TXT"
for i in $(seq 0 255); do printf "\\$(printf '%03o' "$i")"; done >"$storage/DATA0001.BIN"
cat >"$bin/camera_server.cfg" <<CONFIG
[server]
idle-exit-ms = 5000

[camera]
model = VX-100
port = usb\\VX100-0001
storage = $storage
CONFIG

echo "\$ vxcam models"
"$bin/vxcam" models
echo "\$ vxcam list"
"$bin/vxcam" list
