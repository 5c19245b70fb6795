#!/usr/bin/env bash
# Whole-process figures of the real window program under Xvfb:
#   start to first frame (median of 10 starts), resident memory after start,
#   CPU while the game waits for input (placement, shot entry, keyboard
#   menu), key-press-to-present latency inside the host, and the accuracy of
#   Delay on the real clock (korvo_delay_check beside the program).
# The start and latency figures come from the host's own trace (KORVO_TRACE).
#
#   tools/bench_window.sh path/to/korvo [seconds per CPU sample, default 10]
set -u

EXE=$(readlink -f "${1:?usage: bench_window.sh path/to/korvo [seconds]}")
SECS=${2:-10}

if [ -z "${KORVO_IN_XVFB:-}" ]; then
    for t in xvfb-run xdotool; do
        command -v "$t" >/dev/null || { echo "bench_window: $t is not installed" >&2; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env KORVO_IN_XVFB=1 bash "$0" "$EXE" "$SECS"
fi

WORK=$(mktemp -d)
trap 'kill "${KPID:-}" 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/korvo"
printf '\x0a\x01' > "$WORK/Korvo.Cfg"
TICK=$(getconf CLK_TCK)

now_us() { echo $(( $(date +%s%N) / 1000 )); }
field() { sed -n "s/.* $1=\([0-9]*\).*/\1/p"; }

# Starts the program; sets KPID and T0 (wall clock before the exec, in us).
start() {
    rm -f "$WORK/err.txt"
    T0=$(now_us)
    (cd "$WORK" && exec env KORVO_TRACE=1 ./korvo 2> "$WORK/err.txt" < /dev/null) &
    KPID=$!
    for _ in $(seq 200); do
        grep -q 'korvo-trace first-idle' "$WORK/err.txt" 2>/dev/null && return 0
        sleep 0.02
    done
    echo "bench_window: the program never waited for input" >&2
    tail -n 5 "$WORK/err.txt" >&2
    exit 1
}
stop() { kill "$KPID" 2>/dev/null; wait "$KPID" 2>/dev/null; KPID=""; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# ---- start-up, ten times ----
firsts=(); readys=(); mains=(); rss=""
for i in $(seq 10); do
    sleep 0.5  # let the X server finish with the previous run
    start
    line=$(grep -m1 'korvo-trace first-idle' "$WORK/err.txt")
    main=$(grep -m1 'korvo-trace start' "$WORK/err.txt" | field wall)
    mains+=($(( (main - T0) / 100 )))
    fp=$(printf '%s' "$line" | field first-present-wall)
    ready=$(printf '%s' "$line" | field wall)
    firsts+=($(( (fp - T0) / 100 )))
    readys+=($(( (ready - T0) / 100 )))
    if [ "$i" = 1 ]; then
        sleep 1
        rss=$(awk '/VmRSS/ {print $2}' /proc/"$KPID"/status)
        hwm=$(awk '/VmHWM/ {print $2}' /proc/"$KPID"/status)
    fi
    stop
done
first_ms=$(printf '%s\n' "${firsts[@]}" | median)
ready_ms=$(printf '%s\n' "${readys[@]}" | median)

# ---- CPU while waiting, key latency ----
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$KPID"/stat; }
cpu_percent() {
    local a b
    a=$(cpu_ticks); sleep "$SECS"; b=$(cpu_ticks)
    awk -v d=$((b - a)) -v s="$SECS" -v t="$TICK" 'BEGIN { printf "%.2f", 100 * d / (s * t) }'
}

start
WIN=$(xdotool search --name '^Korvo$' | head -n 1)
xdotool mousemove --window "$WIN" 600 460
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
sleep 1
cpu_place=$(cpu_percent)

# Latency: the ship moved right and back, 20 presses.
for _ in $(seq 10); do xdotool key Right; sleep 0.15; xdotool key Left; sleep 0.15; done
sleep 0.5
lat=$(grep 'korvo-trace key-to-present' "$WORK/err.txt" | field us)
lat_median=$(printf '%s\n' $lat | median)
lat_max=$(printf '%s\n' $lat | sort -n | tail -n 1)
lat_count=$(printf '%s\n' $lat | grep -c .)

# The fleet of size 10, then the shot entry.
xdotool key --delay 90 Return Right Right Right Return Right Right Right Right Right Right Return \
    Down Down Down Return Down Down Down Right Right Right Right Return
sleep 3
cpu_shot=$(cpu_percent)
xdotool key F10
sleep 1
cpu_menu=$(cpu_percent)
xdotool key Escape
sleep 0.5
xdotool key F2
sleep 1
cpu_size=$(cpu_percent)
xdotool key Escape
sleep 0.5
xdotool key F4
sleep 1
cpu_info=$(cpu_percent)
xdotool key Return
sleep 0.5
xdotool key Return F5
sleep 1
stop

# ---- the winner's text: a 5 x 5 game, sound off, shot square by square
# until the flashing starts (presents keep coming with no input) ----
printf '\x05\x00' > "$WORK/Korvo.Cfg"
start
WIN=$(xdotool search --name '^Korvo$' | head -n 1)
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
sleep 0.5
xdotool key --delay 90 Return Right Right Return
sleep 1
cpu_win=""
presents() { grep -c 'korvo-trace present' "$WORK/err.txt"; }
for r in 1 2 3 4 5; do
    for c in A B C D E; do
        [ -n "$cpu_win" ] && break
        xdotool type --delay 60 "$c$r"
        xdotool key Return
        sleep 1.8
        p0=$(presents); sleep 1; p1=$(presents)
        if [ $((p1 - p0)) -ge 3 ]; then cpu_win=$(cpu_percent); fi
    done
done
stop
printf '\x0a\x01' > "$WORK/Korvo.Cfg"

# ---- Delay on the real clock ----
CHECK="$(dirname "$EXE")/korvo_delay_check"
delays=""
if [ -x "$CHECK" ]; then
    # Bounded: on some machines it never gets its window's events.
    delays=$(timeout 60 "$CHECK" 2>/dev/null)
    delay_rc=$?
fi

printf '\n%-52s %s\n' "Korvo window host, whole process (Xvfb 1280x1024)" "value"
printf '%-52s %s\n' "----------------------------------------------------" "----------------"
printf '%-52s %s ms\n' "start to first frame (median of 10)" "$(awk -v v="$first_ms" 'BEGIN { printf "%.1f", v / 10 }')"
printf '%-52s %s ms\n' "start to waiting for input (median of 10)" "$(awk -v v="$ready_ms" 'BEGIN { printf "%.1f", v / 10 }')"
printf '%-52s %s\n' "  each start, first frame (ms)" "$(printf '%s\n' "${firsts[@]}" | awk '{ printf "%.1f ", $1 / 10 }')"
printf '%-52s %s ms\n' "  of which exec to main (loading, median)" "$(printf '%s\n' "${mains[@]}" | median | awk '{ printf "%.1f", $1 / 10 }')"
printf '%-52s %s MB (peak %s MB)\n' "resident memory after start" \
    "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')"
printf '%-52s %s %% of a core\n' "CPU waiting in the placement (${SECS} s)" "$cpu_place"
printf '%-52s %s %% of a core\n' "CPU waiting in the shot entry (${SECS} s)" "$cpu_shot"
printf '%-52s %s %% of a core\n' "CPU waiting in the keyboard menu F10 (${SECS} s)" "$cpu_menu"
printf '%-52s %s %% of a core\n' "CPU waiting in the size dialog F2 (${SECS} s)" "$cpu_size"
printf '%-52s %s %% of a core\n' "CPU waiting on an Info page F4 (${SECS} s)" "$cpu_info"
printf '%-52s %s %% of a core\n' "CPU while the winner's text flashes (${SECS} s)" "${cpu_win:-?}"
printf '%-52s %s us (max %s us, %s presses)\n' "key press to present, median" \
    "${lat_median:-?}" "${lat_max:-?}" "${lat_count:-0}"
# For tools/bench_figures.py.
echo "figure window.first_frame $(awk -v v="$first_ms" 'BEGIN { printf "%.1f", v / 10 }') ms"
echo "figure window.idle_cpu_placement $cpu_place %"
echo "figure window.idle_cpu_shot_entry $cpu_shot %"
if [ -n "$delays" ]; then
    echo
    echo "Delay on the real clock (korvo_delay_check):"
    printf '%s\n' "$delays"
    [ "${delay_rc:-1}" = 0 ] || echo "(a total is off by more than 1 %)"
fi
