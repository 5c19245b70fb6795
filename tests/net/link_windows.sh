#!/usr/bin/env bash
# Two real Korvo programs play a link game in an X server of their own
# (Xvfb): tests/net/link_windows.py does the playing.
#   tests/net/link_windows.sh HOST_PROGRAM JOIN_PROGRAM [KORVO_SERVER]   (a .exe runs under Wine)
set -u
for t in xvfb-run xdotool xwininfo import python3; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
done
for p in "$1" "$2"; do
    [ -f "$p" ] || { echo "SKIP: no $p"; exit 77; }
    case "$p" in *.exe) command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; } ;; esac
done
# xvfb-run -a can lose the race for a display number to another X server
# starting at the same moment; a second try gets another.
for attempt in 1 2 3; do
    out=$(xvfb-run -a -s "-screen 0 2600x1000x24 -nolisten tcp -noreset" \
          python3 "$(dirname "$0")/link_windows.py" "$@" 2>&1)
    rc=$?
    printf '%s\n' "$out"
    [ "$rc" = 0 ] && exit 0
    case "$out" in *"ok: "*|*"Error"*) exit "$rc" ;; esac
    echo "(the X server did not start; trying again)"
    sleep 1
done
exit 1
