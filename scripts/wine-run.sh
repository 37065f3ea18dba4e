#!/usr/bin/env bash
# Runs a Win32 program under Wine in the build's own prefix (set to Windows XP by test.sh).
# CMake uses it as the emulator of the win32 build, so ctest runs the Win32 tests through it.
# A prefix that does not exist yet is made first (once, also when several tests start at once).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/win32/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -e "$WINEPREFIX/.zivodizu-xp" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.zivodizu-xp" ]; then
            "$here/scripts/wine-prefix.sh" "$WINEPREFIX"
        fi
    ) 9>"$WINEPREFIX.lock" </dev/null >/dev/null 2>&1
fi
exec wine "$@"
