#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, when it is missing.
# Run as root (or with sudo available) on Debian; otherwise it prints what to install.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest libbenchmark-dev
    g++-mingw-w64-i686 wine wine32 binutils-mingw-w64-i686 libgphoto2-dev gphoto2 pkgconf
    doxygen dpkg-dev file iproute2 nftables vde-switch vde-wirefilter)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        exec sudo "$0" "$@"
    fi
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
