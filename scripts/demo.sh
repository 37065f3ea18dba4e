#!/usr/bin/env bash
# The main job: builds the release products into a private installation folder, lays out a
# sample camera for the camera server beside them and runs vxcam against it: the library starts
# the server, vxcam lists the camera, shows its device information and objects and downloads a
# picture with its progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release -B build/demo -DZIVODIZU_BUILD_TESTS=OFF -DZIVODIZU_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)"
bin=$PWD/build/demo/bin
printf '[Communication]\nAddress=0.0.0.0\n' >"$bin/DUVAVAZI.INI"

# A 24-bit BMP picture of width x height pixels: a colour gradient with a diagonal band. perl
# is part of every Debian installation.
picture() {
    perl -e '
        my ($w, $h) = @ARGV;
        my $row = ($w * 3 + 3) & ~3;
        binmode STDOUT;
        print pack("A2 V v v V", "BM", 54 + $row * $h, 0, 0, 54);
        print pack("V V V v v V V V V V V", 40, $w, $h, 1, 24, 0, $row * $h, 2835, 2835, 0, 0);
        for my $y (0 .. $h - 1) {
            my $line = "";
            for my $x (0 .. $w - 1) {
                my $band = (($x + $y) % 256 < 24) ? 255 : 0;
                $line .= pack("C3", int(255 * $y / $h) | $band, 128 | $band, int(255 * $x / $w));
            }
            print $line, "\0" x ($row - $w * 3);
        }' "$1" "$2"
}

# The sample camera: a VX-100 whose storage is a folder with a few files. The server that the
# library starts reads camera_server.cfg beside itself (see server/README.md).
storage=$PWD/build/demo/storage
rm -rf "$storage"
mkdir -p "$storage/DCIM/100VX100"
printf 'Sample storage of the demo camera.\n' >"$storage/README.TXT"
picture 1024 768 >"$storage/DCIM/100VX100/VX100001.BMP"
picture 320 240 >"$storage/DCIM/100VX100/VX100002.BMP"
cat >"$bin/camera_server.cfg" <<CONFIG
[server]
idle-exit-ms = 2000

[camera]
model = VX-100
port = usb\\VX100-0001
storage = $storage
# Chunks of 256 KiB, so that the download's progress bar moves.
property = 0xD02E u32 262144
# A settable property with a form: vxcam prop set ExposureTime 1/125 (units of 0.1 ms).
property = 0x500D u32 80
property-enum = 0x500D 10 20 40 80 167 333 1000 10000
property-settable = 0x500D yes
# What vxcam push receives, and where vxcam pull FILE NAME puts what the camera pulls.
push-file = $storage/README.TXT
pull-folder = $PWD/build/demo/pulled
CONFIG
rm -rf "$PWD/build/demo/pulled"
mkdir -p "$PWD/build/demo/pulled"

downloads=$PWD/build/demo/downloads
rm -rf "$downloads"
mkdir -p "$downloads"
cd "$downloads"
run() {
    echo
    echo "\$ vxcam $*"
    "$bin/vxcam" "$@"
}
run list
run info
run ls -R
run get DCIM/100VX100/VX100001.BMP --progress
cmp -s VX100001.BMP "$storage/DCIM/100VX100/VX100001.BMP"
run prop set ExposureTime 1/125
echo
echo "The download is identical to the camera's file: $downloads/VX100001.BMP"
echo "The camera server ends by itself once idle; 'vxcam --help' in $bin lists every command."
