#!/usr/bin/env bash
# Makes a fresh Wine prefix whose Windows version is XP: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d winxp /f >/dev/null 2>&1
wineserver -w
# The mark that scripts/wine-run.sh looks for: the prefix is complete.
touch "$prefix/.zivodizu-xp"
