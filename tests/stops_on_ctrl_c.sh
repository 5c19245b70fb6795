#!/usr/bin/env bash
# A tool that runs the game on the headless host (korvo_fuzz, korvo_soak)
# stops on Ctrl-C (SIGINT) like any program, also once the game inside it
# has taken over its Ctrl-Break: only the window program turns Ctrl-C into
# the game's break.
#
#   tests/stops_on_ctrl_c.sh program [arguments...]
set -u
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# A job started with & in a script ignores SIGINT unless job control is on.
set -m
"$@" > out.txt 2>&1 &
PID=$!
# Wait until the game has been running for a while (0.3 s of CPU time: it
# has started, installed its hooks and played), however loaded the machine.
ticks() { awk '{ print $14 + $15 }' "/proc/$PID/stat" 2>/dev/null || echo -1; }
hz=$(getconf CLK_TCK)
for _ in $(seq 600); do
    t=$(ticks)
    [ "$t" = -1 ] && { echo "FAIL: $1 ended before Ctrl-C"; cat out.txt; exit 1; }
    [ "$t" -ge $((hz * 3 / 10)) ] && break
    sleep 0.05
done
kill -INT "$PID"
for _ in $(seq 200); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$PID" 2>/dev/null; then
    kill -KILL "$PID"
    echo "FAIL: $(basename "$1") did not stop within 10 s of SIGINT"
    exit 1
fi
wait "$PID"
rc=$?
[ "$rc" = 130 ] || { echo "FAIL: $(basename "$1") ended with status $rc after SIGINT, expected 130 (killed by SIGINT)"; cat out.txt; exit 1; }
echo "ok: $(basename "$1") stopped on SIGINT"
