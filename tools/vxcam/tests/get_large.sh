#!/bin/sh
# vxcam get of a 64 MiB object in local mode arrives byte for byte.
#   get_large.sh FOLDER VXCAM [EMULATOR...]
set -eu
folder=$1
vxcam=$2
shift 2
rm -f storage/big.bin got.bin
mkdir -p "$folder/storage"
head -c 67108864 /dev/urandom >"$folder/storage/big.bin"
printf '[server]\nidle-exit-ms = 1000\n\n[camera]\nmodel = VX-100\nport = usb\\VX100-0001\nstorage = storage\n' \
    >"$folder/cameras.cfg"
cd "$folder"
ZIVODIZU_SERVER_CONFIG=$folder/cameras.cfg ZIVODIZU_RUNTIME_DIR=$folder/runtime \
    "$@" "$vxcam" get big.bin -o got.bin -q
cmp storage/big.bin got.bin
rm -f storage/big.bin got.bin
