#!/usr/bin/env bash
# Figures of the Windows edition under Wine and Xvfb: the size of korvo.exe
# (and of the zip and the setup program beside it),
# the time from launch to the first frame, and the CPU used while the game
# waits at its start screen. Wine adds its own start-up and its own server,
# so these only bound what Windows itself would show.
#
#   tests/win32/bench_wine.sh path/to/korvo.exe [runs]
set -u

if [ -z "${KORVO_IN_XVFB:-}" ]; then
    EXE=$(readlink -f "${1:?usage: bench_wine.sh path/to/korvo.exe [runs]}")
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env KORVO_IN_XVFB=1 bash "$0" "$EXE" "${2:-5}"
fi
EXE=$1
RUNS=$2
WORK=$(mktemp -d /tmp/korvo-wine-bench.XXXXXX)
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null; rm -rf "$WORK"' EXIT
wineboot -i > /dev/null 2>&1
wineserver -w
cp "$EXE" "$WORK/korvo.exe"
printf '\x0a\x01' > "$WORK/Korvo.Cfg"
echo "korvo.exe: $(stat -c %s "$EXE") bytes"
for f in "$(dirname "$EXE")"/korvo-*-windows.zip "$(dirname "$EXE")"/korvo-*-setup.exe; do
    [ -f "$f" ] && echo "$(basename "$f"): $(stat -c %s "$f") bytes"
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The wineserver of this prefix (it outlives the programs).
server_pid() {
    for p in $(pgrep -x wineserver); do
        tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
    done
}

launch=() inproc=() shown=()
for run in $(seq "$RUNS"); do
    ERR="$WORK/stderr-$run.txt"
    t0=$(date +%s%6N)
    (cd "$WORK" && exec env KORVO_TRACE=1 wine korvo.exe 2> "$ERR" < /dev/null > /dev/null) &
    KPID=$!
    for _ in $(seq 300); do grep -q 'first-present' "$ERR" && break; sleep 0.05; done
    first=$(sed -n 's/.*first-present wall=\([0-9]*\).*/\1/p' "$ERR" | head -n 1)
    start=$(sed -n 's/.*korvo-trace start wall=\([0-9]*\).*/\1/p' "$ERR" | head -n 1)
    [ -n "$first" ] || { echo "run $run: no frame"; kill "$KPID"; exit 1; }
    launch+=($(( (first - t0) / 1000 )))
    inproc+=($(( (first - start) / 1000 )))
    win=$(sed -n 's/.*window shown wall=\([0-9]*\).*/\1/p' "$ERR" | head -n 1)
    shown+=($(( (win - start) / 1000 )))
    if [ "$run" = "$RUNS" ]; then
        # Idle: the game polls for a key at the start screen.
        sleep 3
        SPID=$(server_pid)
        hz=$(getconf CLK_TCK)
        a=$(ticks "$KPID"); sa=$([ -n "$SPID" ] && ticks "$SPID" || echo 0)
        sleep 20
        b=$(ticks "$KPID"); sb=$([ -n "$SPID" ] && ticks "$SPID" || echo 0)
        idle=$(awk -v d=$((b - a)) -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / 20 * 100 }')
        sidle=$(awk -v d=$((sb - sa)) -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / 20 * 100 }')
    fi
    WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
    [ -n "$WIN" ] && xdotool windowfocus "$WIN" 2>/dev/null
    xdotool key F5
    wait "$KPID"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "launch (wine korvo.exe) to first frame: median $(median "${launch[@]}") ms over $RUNS runs (${launch[*]})"
echo "host start (inside korvo.exe) to first frame: median $(median "${inproc[@]}") ms (${inproc[*]}), of which to the window shown: median $(median "${shown[@]}") ms"
echo "idle at the start screen, 20 s: korvo.exe ${idle} % of a core, wineserver ${sidle} %"
# For tools/bench_figures.py.
echo "figure exe.bytes $(stat -c %s "$EXE") B"
echo "figure exe.first_frame $(median "${launch[@]}") ms"
echo "figure exe.idle_cpu $idle %"
