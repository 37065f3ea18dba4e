#!/usr/bin/env bash
# Runs a Win32 program under Wine in the build's own prefix (set to Windows XP by test.sh).
# CMake uses it as the emulator of the win32 build, so ctest runs the Win32 tests through it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/win32/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
