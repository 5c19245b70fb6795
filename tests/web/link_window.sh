#!/usr/bin/env bash
# A page and the Linux window (or korvo.exe under Wine) play a link game
# through korvo-server (tests/web/link_window_test.js), in an X server of
# their own.
#   tests/web/link_window.sh path/to/build-web path/to/korvo-server path/to/korvo[.exe]
set -u
for t in xvfb-run xdotool xwininfo import; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
done
[ -f "$3" ] || { echo "SKIP: no $3"; exit 77; }
case "$3" in *.exe) command -v wine >/dev/null || { echo "SKIP: wine is not installed (make test installs it)"; exit 77; } ;; esac
HERE=$(cd "$(dirname "$0")" && pwd)
# xvfb-run -a can lose the race for a display number; a second try gets another.
for attempt in 1 2 3; do
    out=$(KORVO_WEB_TEST=link_window_test.js xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp -noreset" \
          "$HERE/run.sh" "$@" 2>&1)
    rc=$?
    printf '%s\n' "$out"
    [ "$rc" = 0 ] && exit 0
    case "$out" in *"ok: "*|*"FAIL"*|*"no browser build"*) exit "$rc" ;; esac
    echo "(the X server did not start; trying again)"
    sleep 1
done
exit 1
