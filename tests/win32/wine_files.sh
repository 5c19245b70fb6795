#!/usr/bin/env bash
# The player's files on Windows: tests/win32/files_check.cpp under Wine, in
# a fresh prefix, on a folder of its own.
#
#   tests/win32/wine_files.sh path/to/korvo_files_check.exe
set -u
EXE=$(readlink -f "${1:?usage: wine_files.sh path/to/korvo_files_check.exe}")
command -v wine >/dev/null || { echo "SKIP: wine is not installed (make test installs it)"; exit 77; }
WORK=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$WORK"' EXIT
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$WORK/files"
# Wine's drive Z: is the root folder.
env -u DISPLAY -u WAYLAND_DISPLAY wine "$EXE" "Z:$(printf '%s' "$WORK/files" | tr / '\\')" 2>&1 | tr -d '\r'
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] && echo "wine_files: all checks passed" || echo "FAIL: exit code $rc"
exit "$rc"
