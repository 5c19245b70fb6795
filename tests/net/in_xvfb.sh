#!/usr/bin/env bash
# Runs one of the link's window tests (a python script beside this one) in
# an X server of its own (Xvfb).
#   tests/net/in_xvfb.sh SCRIPT.py ARGS...
set -u
for t in xvfb-run xdotool xwininfo import python3; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
done
script="$(dirname "$0")/$1"
shift
# xvfb-run -a can lose the race for a display number to another X server
# starting at the same moment; a second try gets another.
for attempt in 1 2 3; do
    out=$(xvfb-run -a -s "-screen 0 2600x1000x24 -nolisten tcp -noreset" python3 "$script" "$@" 2>&1)
    rc=$?
    printf '%s\n' "$out"
    [ "$rc" = 0 ] || [ "$rc" = 77 ] && exit "$rc"
    case "$out" in *"ok: "*|*"Error"*|*"Traceback"*) exit "$rc" ;; esac
    echo "(the X server did not start; trying again)"
    sleep 1
done
exit 1
