#!/usr/bin/env bash
# Sound figures of the real window program, per sound system (PulseAudio and
# PipeWire started by tests/sound_servers.sh with a null sink, SDL's dummy
# driver, no device at all):
#   CPU of the game and of the sound server while the game waits in the
#   placement with sound on (the device rests after a second of silence),
#   the time to open the device again, and the click's latency after a rest
#   against the latency while the device is open: as the synth hands the
#   click to the device (the host's trace) and, from a recording of the
#   sink's monitor, how much earlier or later a click after a rest comes out
#   than one while the device is open.
#
#   tools/bench_sound.sh path/to/korvo [seconds of waiting, default 20]
set -u

EXE=$(readlink -f "${1:?usage: bench_sound.sh path/to/korvo [seconds]}")
SECS=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CUE="$(dirname "$EXE")/korvo_cue_capture"

if [ -z "${BENCH_SYSTEM:-}" ]; then
    OUT=$(mktemp -d)
    trap 'rm -rf "$OUT"' EXIT
    for sys in pulseaudio pipewire dummy none; do
        case "$sys" in pulseaudio|pipewire) group=$sys ;; *) group=plain ;; esac
        BENCH_SYSTEM=$sys "$ROOT/tests/sound_servers.sh" "$group" --with bash "$0" "$EXE" "$SECS" \
            > "$OUT/$sys.txt" 2> "$OUT/$sys.err" &
    done
    wait
    get() { sed -n "s/^$2=//p" "$OUT/$1.txt"; }
    printf '\n%-11s %-14s %-26s %-8s %-9s %-22s %-22s %s\n' "Korvo sound" "game CPU" "server CPU" "device" "reopen" \
        "click latency open" "after a rest" "after a rest, heard"
    printf '%-11s %-14s %-26s %-8s %-9s %-22s %-22s %s\n' "(${SECS} s wait)" "% of a core" "% of a core" "waiting" "ms" \
        "(Sound to device) ms" "(Sound to device) ms" "vs open, ms"
    for sys in pulseaudio pipewire dummy none; do
        printf '%-11s %-14s %-26s %-8s %-9s %-22s %-22s %s\n' "$sys" "$(get $sys game_cpu)" "$(get $sys server_cpu)" \
            "$(get $sys device)" "$(get $sys reopen_ms)" "$(get $sys latency_open_ms)" "$(get $sys latency_rest_ms)" \
            "$(get $sys heard_rest_vs_open_ms)"
        [ -s "$OUT/$sys.err" ] && sed 's/^/  /' "$OUT/$sys.err" | tail -n 3
    done
    exit 0
fi

# ---- inside the sound system's environment ----
WORK=$(mktemp -d)
KPID=""
trap '[ -n "$KPID" ] && kill "$KPID" 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/korvo"
printf '\x0a\x01' > "$WORK/Korvo.Cfg"
case "$BENCH_SYSTEM" in
    none) DRV=(SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$WORK/no-server") ;;
    *) DRV=(SDL_AUDIODRIVER="$BENCH_SYSTEM") ;;
esac

# CPU time in ns of every thread of the given processes.
cpu_ns() {
    local t=0 a p f
    for p in "$@"; do
        for f in /proc/"$p"/task/*/schedstat; do
            read -r a _ < "$f" 2>/dev/null && t=$((t + a))
        done
    done
    echo "$t"
}
pct() { awk -v d="$1" -v s="$SECS" 'BEGIN { printf "%.4f", 100 * d / (s * 1e9) }'; }

(cd "$WORK" && exec env "${DRV[@]}" KORVO_TRACE=1 ./korvo 2> "$WORK/err.txt" < /dev/null) &
KPID=$!
for _ in $(seq 200); do grep -q 'korvo-trace first-idle' "$WORK/err.txt" 2>/dev/null && break; sleep 0.05; done
sleep 3  # the placement prompt's beep has played and the device has rested
declare -A s0
g0=$(cpu_ns "$KPID")
for p in ${SOUND_SERVER_PIDS:-}; do s0[$p]=$(cpu_ns "$p"); done
sleep "$SECS"
g1=$(cpu_ns "$KPID")
echo "game_cpu=$(pct $((g1 - g0)))"
# The server's processes one by one (PipeWire: pipewire, wireplumber,
# pipewire-pulse).
each=""
for p in ${SOUND_SERVER_PIDS:-}; do
    each="$each${each:+ + }$(pct $(( $(cpu_ns "$p") - s0[$p] )))"
done
echo "server_cpu=${each:--}"
if grep -q 'korvo-trace audio none' "$WORK/err.txt"; then echo "device=none"
elif [ "$(grep -c 'korvo-trace audio rest' "$WORK/err.txt")" -gt "$(grep -c 'korvo-trace audio reopen' "$WORK/err.txt")" ]; then
    echo "device=resting"
else echo "device=open"; fi
kill "$KPID" 2>/dev/null; wait "$KPID" 2>/dev/null; KPID=""

[ "$BENCH_SYSTEM" = none ] && { echo "reopen_ms=-"; echo "latency_open_ms=-"; echo "latency_rest_ms=-"; echo "heard_rest_vs_open_ms=-"; exit 0; }

# ---- the click after a rest ----
REC=""
if [ -n "${SOUND_SINK:-}" ]; then
    parec -d "$SOUND_SINK.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 > "$WORK/rec.raw" &
    REC=$!
    sleep 2.5
fi
RESTS=5
(cd "$WORK" && env "${DRV[@]}" KORVO_TRACE=1 "$CUE" --rests "$RESTS" > /dev/null 2> "$WORK/cue.txt")
if [ -n "$REC" ]; then sleep 0.3; kill "$REC"; wait "$REC" 2>/dev/null; fi
ms() { awk '{ s += $1; n++ } END { if (n) printf "%.1f", s / n / 1000; else print "?" }'; }
echo "reopen_ms=$(sed -n 's/.*audio reopen open-us=\([0-9]*\).*/\1/p' "$WORK/cue.txt" | ms)"
# A tone start soon after the device opened is the click that woke it.
lat() { sed -n 's/.*tone-start latency-us=\([0-9]*\) .* since-open-us=\([0-9]*\).*/\1 \2/p' "$WORK/cue.txt"; }
echo "latency_open_ms=$(lat | awk '$2 >= 150000 { print $1 }' | ms)"
echo "latency_rest_ms=$(lat | awk '$2 < 150000 { print $1 }' | ms)"
if [ -n "$REC" ]; then
    # Clicks: three 200 ms apart while open, then pairs 200 ms apart, the
    # first of each after a rest. A pair closer than the open ones were
    # spaced means the click after the rest came out later.
    at=$("$CUE" --clicks $((3 + 2 * RESTS)) "$WORK/rec.raw" 48000 1 | sed -n 's/^click .* at \([0-9.]*\) ms/\1/p' | tr '\n' ' ')
    echo "heard_rest_vs_open_ms=$(printf '%s\n' $at | awk '{ t[NR] = $1 } END {
        if (NR != 13) { print "?"; exit }
        open = (t[3] - t[1]) / 2
        for (i = 4; i < NR; i += 2) { s += open - (t[i + 1] - t[i]); n++ }
        printf "%+.1f", s / n }')"
else
    echo "heard_rest_vs_open_ms=-"
fi
