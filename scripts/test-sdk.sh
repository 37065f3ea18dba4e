#!/usr/bin/env bash
# The SDK as its users get it, checked end to end in a temporary folder:
#
#   scripts/test-sdk.sh install BUILD-FOLDER   installs the build with DESTDIR
#   scripts/test-sdk.sh deb PACKAGE.deb        unpacks the package with dpkg-deb -x (never
#                                              installs it: an /opt tree left behind would
#                                              change what later tests find)
#   scripts/test-sdk.sh zip PACKAGE.zip        checks the Win32 package's listing only
#
# For a tree it checks the library with its soname links, headers, package files, servers,
# vxcam and its link, the settings links, the Python package in Debian's dist-packages (for a .deb
# also its conffiles, its dependencies and that its binaries carry no debug information), builds
# the examples against it with find_package and with pkg-config (after an install also against
# the build folder's own package), and runs each against a demo camera, with the program-files
# folder pointing where the tree put the servers; Debian's Python imports the tree's package and
# lists the cameras through the tree's library and server.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 install BUILD-FOLDER | deb PACKAGE.deb | zip PACKAGE.zip" >&2
    exit 2
}
fail() {
    echo "test-sdk: $*" >&2
    exit 1
}
[ $# -eq 2 ] || usage

if [ "$1" = zip ]; then
    listing=$(cmake -E tar tf "$2")
    top=$(basename "$2" .zip)
    for file in ZIVODIZU.dll lmCamDat.dll lmCamDat.dat REZORUZO.EXE RAVUZE.EXE vxcam.exe \
        DUVAVAZI.INI list_cameras.exe include/zivodizu/zivodizu.h include/zivodizu/version.h \
        lib/libZIVODIZU.dll.a lib/cmake/zivodizu/zivodizu-config.cmake \
        share/doc/zivodizu/examples/list_cameras.cpp; do
        grep -qx "$top/$file" <<<"$listing" || fail "$2 lacks $file"
    done
    echo "test-sdk: $2 holds the private installation, headers, import library and examples"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
case $1 in
    install) DESTDIR=$root cmake --install "$2" >/dev/null ;;
    deb)
        dpkg-deb -x "$2" "$root"
        conffiles=$(dpkg-deb -I "$2" conffiles)
        [ "$conffiles" = "$(printf '%s\n' /etc/opt/Velmora/TOVLIB/DUVAVAZI.INI \
            /etc/opt/Velmora/TOVLIB/camera_server.cfg)" ] || fail "conffiles: $conffiles"
        dpkg-deb -f "$2" Depends | grep -q 'libstdc++6' || fail "no dependency on libstdc++6"
        for binary in "$root"/opt/Velmora/TOVLIB/{libzivodizu.so.1.0.0,lmCamDat.so,REZORUZO,RAVUZE,vxcam} \
            "$root"/usr/lib/python3/dist-packages/zivodizu/_zivodizu.*.so; do
            ! readelf -S "$binary" | grep -q '\.debug_info' ||
                fail "${binary#"$root"} carries debug information"
        done
        ;;
    *) usage ;;
esac
private=$root/opt/Velmora/TOVLIB
for file in libzivodizu.so.1.0.0 lmCamDat.so lmCamDat.dat REZORUZO RAVUZE vxcam \
    ../../../usr/include/zivodizu/zivodizu.h ../../../usr/include/zivodizu/version.h \
    ../../../usr/lib/cmake/zivodizu/zivodizu-config.cmake \
    ../../../usr/lib/pkgconfig/zivodizu.pc ../../../etc/opt/Velmora/TOVLIB/DUVAVAZI.INI; do
    [ -f "$private/$file" ] || fail "$file is missing"
done
python=$root/usr/lib/python3/dist-packages
for file in __init__.py __main__.py _properties.py _types.py py.typed; do
    [ -f "$python/zivodizu/$file" ] || fail "the Python package lacks $file"
done
# The installed package loads the library of the private installation, not a copy of its own.
compgen -G "$python/zivodizu/_zivodizu.*.so" >/dev/null || fail "the Python package lacks its extension"
[ ! -e "$python/zivodizu/libzivodizu.so.1" ] || fail "the Python package holds a library copy"
[ "$(readlink "$private/libzivodizu.so.1")" = libzivodizu.so.1.0.0 ] || fail "no soname link"
[ "$(readlink "$private/libzivodizu.so")" = libzivodizu.so.1 ] || fail "no link for the linker"
[ "$(readlink "$private/DUVAVAZI.INI")" = ../../../etc/opt/Velmora/TOVLIB/DUVAVAZI.INI ] ||
    fail "DUVAVAZI.INI is not a link to the settings file"
readelf -d "$private/libzivodizu.so.1.0.0" | grep -q 'SONAME.*\[libzivodizu\.so\.1\]' ||
    fail "the library's soname is not libzivodizu.so.1"
version=$(sed -n 's/^#define ZIVODIZU_VERSION_STRING "\(.*\)"$/\1/p' \
    "$root/usr/include/zivodizu/version.h")
[ "$("$root/usr/bin/vxcam" --version)" = "vxcam $version" ] || fail "vxcam --version, run through its link"

# The examples from the tree's own copy, built both ways.
examples=$root/usr/share/doc/zivodizu/examples
flags=(-std=c++17 -Wall -Wextra -Werror)
cmake -S "$examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake" >/dev/null
mkdir "$work/pkg-config"
pc=$(PKG_CONFIG_PATH=$root/usr/lib/pkgconfig pkg-config --define-variable=prefix="$root" \
    --cflags --libs zivodizu)
for example in list_cameras download_object watch_events; do
    # shellcheck disable=SC2086 # pkg-config's flags are words
    c++ "${flags[@]}" "$examples/$example.cpp" $pc -o "$work/pkg-config/$example"
done

# The demo camera: a storage folder with two files, served by the tree's own server.
storage=$work/storage
mkdir -p "$storage/DCIM"
printf 'Sample storage of the demo camera.\n' >"$storage/README.TXT"
head -c 300000 /dev/urandom >"$storage/DCIM/PICTURE.BIN"
cat >"$work/camera_server.cfg" <<CONFIG
[server]
idle-exit-ms = 1000

[camera]
model = VX-100
port = usb\\VX100-0001
storage = $storage
property = 0xD02E u32 65536
CONFIG
mkdir -m 700 "$work/runtime"
export ZIVODIZU_SERVER_CONFIG=$work/camera_server.cfg ZIVODIZU_RUNTIME_DIR=$work/runtime
export ZIVODIZU_PROGRAM_FILES=$root/opt

builds=(cmake pkg-config)
if [ "$1" = install ]; then
    # The build folder is a package of its own: the examples against it, as the README does.
    cmake -S "$examples" -B "$work/build-tree" -G Ninja -Dzivodizu_DIR="$(realpath "$2")" \
        -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
    cmake --build "$work/build-tree" >/dev/null
    builds+=(build-tree)
fi
for build in "${builds[@]}"; do
    bin=$work/$build
    listed=$("$bin/list_cameras")
    [ "$listed" = "$(printf '0\tVX-100\tusb\\VX100-0001')" ] || fail "$build list_cameras: $listed"
    mkdir "$work/download-$build"
    (cd "$work/download-$build" && "$bin/download_object" PICTURE.BIN >progress.txt)
    cmp "$work/download-$build/PICTURE.BIN" "$storage/DCIM/PICTURE.BIN" ||
        fail "$build download_object: the download differs"
    grep -q '^PICTURE.BIN: 100%, 300000 bytes$' "$work/download-$build/progress.txt" ||
        fail "$build download_object: no final progress report"
    events=$("$bin/watch_events" 1 --capture)
    grep -q '^event 0x4002 ObjectAdded 0x' <<<"$events" &&
        grep -q '^event 0x400D CaptureComplete' <<<"$events" ||
        fail "$build watch_events: $events"
    echo "test-sdk: $build: list_cameras, download_object and watch_events ran against the demo camera"
done

# Debian's Python with the tree's package, the library and the server of the tree's private
# installation (where a package installed in place finds them by default).
listed=$(PYTHONPATH=$python PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m zivodizu \
    --library-dir "$private" list)
[ "$listed" = "$(printf '0\tVX-100\tusb\\VX100-0001\t1')" ] ||
    fail "python3 -m zivodizu list: $listed"
echo "test-sdk: python3 imported the package and listed the cameras"

# The server ends once idle; its named objects go with it.
for _ in $(seq 100); do
    [ -z "$(ls -A "$work/runtime")" ] && exit 0
    sleep 0.1
done
fail "the camera server did not end: $(ls "$work/runtime")"
