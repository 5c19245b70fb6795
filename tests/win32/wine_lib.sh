# What the Windows edition's tests under Wine share: starting korvo.exe
# with its trace, the window's place from the trace, the screen read back
# from the X server, keys, and the end of a run. Sourced inside Xvfb, as
# the player, after WORK is set (fail may be sourced alone, before).

if ! declare -F fail > /dev/null; then
    # The test's end, with the program's last words.
    fail() {
        echo "FAIL: $*"
        if [ -n "${ERR:-}" ] && [ -f "$ERR" ]; then
            echo "--- program stderr (last lines) ---"
            grep -v '^ALSA lib' "$ERR" | tail -n 20
        fi
        [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null
        exit 1
    }
fi

# start_game DIR [OPTION]: korvo.exe of DIR with the trace on; KPID, ERR.
RUN=0
start_game() {
    RUN=$((RUN + 1))
    ERR="$WORK/stderr-$RUN.txt"
    (cd "$1" && shift && exec env KORVO_TRACE=1 wine korvo.exe "$@" 2> "$ERR" < /dev/null > /dev/null) &
    KPID=$!
    WIN=""
    for _ in $(seq 300); do
        WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$WIN" ] && grep -q 'korvo-trace window client' "$ERR" && break
        kill -0 "$KPID" 2>/dev/null || fail "run $RUN: the program ended before its window appeared"
        sleep 0.1
    done
    [ -n "$WIN" ] || fail "run $RUN: no window titled Korvo"
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN" 2>/dev/null
}

# The client area on the screen, from the host's trace: CX CY CW CH.
geometry() {
    read -r CX CY CW CH < <(grep 'korvo-trace window client' "$ERR" | tail -n 1 |
        sed 's/.*x=\(-*[0-9]*\) y=\(-*[0-9]*\) w=\([0-9]*\) h=\([0-9]*\).*/\1 \2 \3 \4/')
}

# Screen pixel (x, y) of the 640 x 350 picture -> root window pixel, through
# the 4:3 letterbox of the client area.
root_xy() {
    awk -v X="$CX" -v Y="$CY" -v W="$CW" -v H="$CH" -v x="$1" -v y="$2" 'BEGIN {
        if (W * 3 >= H * 4) { dh = H; dw = int(H * 4 / 3) } else { dw = W; dh = int(W * 3 / 4) }
        dx = int((W - dw) / 2); dy = int((H - dh) / 2)
        printf "%d %d\n", X + dx + (x + 0.5) * dw / 640, Y + dy + (y + 0.5) * dh / 350 }'
}

# The first window (geometry read): a 4:3 client area, the largest whose
# frame fits the monitor's work area, and the frame inside it.
#   first_window LABEL
first_window() {
    local label=$1 l t r b wl wt wr wb fw fh unit
    read -r l t r b wl wt wr wb < <(grep 'korvo-trace window frame' "$ERR" | tail -n 1 |
        sed 's/.*frame \(-*[0-9]*\),\(-*[0-9]*\),\(-*[0-9]*\),\(-*[0-9]*\) work \(-*[0-9]*\),\(-*[0-9]*\),\(-*[0-9]*\),\(-*[0-9]*\).*/\1 \2 \3 \4 \5 \6 \7 \8/')
    [ -n "${wb:-}" ] || fail "$label: no frame in the trace"
    fw=$((r - l - CW)) fh=$((b - t - CH))
    unit=$(( (wr - wl - fw) / 4 < (wb - wt - fh) / 3 ? (wr - wl - fw) / 4 : (wb - wt - fh) / 3 ))
    [ $((CW * 3)) = $((CH * 4)) ] || fail "$label: client ${CW}x${CH} is not 4:3"
    [ "$l" -ge "$wl" ] && [ "$t" -ge "$wt" ] && [ "$r" -le "$wr" ] && [ "$b" -le "$wb" ] ||
        fail "$label: the window ($l,$t)-($r,$b) does not fit the work area ($wl,$wt)-($wr,$wb)"
    [ "$CW" = $((4 * unit)) ] || fail "$label: client ${CW}x${CH}, the largest 4:3 that fits is $((4 * unit))x$((3 * unit))"
    echo "ok: $label: client ${CW}x${CH} at ($CX, $CY), the window ($l,$t)-($r,$b) inside the work area ($wl,$wt)-($wr,$wb)"
}

SHOT="$WORK/shot.png"
capture() { import -window root "$SHOT" 2>/dev/null; }

# EGA colour numbers nearest to the pixels at screen (x, y) ... of the last
# capture, one line; "?" where none is close.
colours_at() {
    local fmt="" x y wx wy
    while [ $# -ge 2 ]; do
        read -r wx wy < <(root_xy "$1" "$2")
        fmt="$fmt%[fx:int(255*p{$wx,$wy}.r+0.5)] %[fx:int(255*p{$wx,$wy}.g+0.5)] %[fx:int(255*p{$wx,$wy}.b+0.5)]\n"
        shift 2
    done
    convert "$SHOT" -format "$fmt" info: |
    awk 'BEGIN { split("0 0 0,0 0 170,0 170 0,0 170 170,170 0 0,170 0 170,170 85 0,170 170 170,85 85 85,85 85 255,85 255 85,85 255 255,255 85 85,255 85 255,255 255 85,255 255 255", pal, ",") }
         { best = "?"; bd = 60
           for (i = 1; i <= 16; i++) { split(pal[i], c, " "); d = (c[1] > $1 ? c[1] - $1 : $1 - c[1]) + (c[2] > $2 ? c[2] - $2 : $2 - c[2]) + (c[3] > $3 ? c[3] - $3 : $3 - c[3])
             if (d < bd) { bd = d; best = i - 1 } }
           printf "%s ", best }'
}

# expect_screen TIMEOUT LABEL "x y colour" ...: capture until every point
# shows its colour.
expect_screen() {
    local timeout=$1 label=$2; shift 2
    local probes=("$@") deadline=$(( $(date +%s) + timeout )) args=() want="" got bad i
    for p in "${probes[@]}"; do
        read -r x y c <<< "$p"
        args+=("$x" "$y"); want="$want$c "
    done
    while :; do
        capture
        got=$(colours_at "${args[@]}")
        [ "$got" = "$want" ] && { echo "ok: $label"; return 0; }
        kill -0 "$KPID" 2>/dev/null || fail "$label: the program ended"
        if [ "$(date +%s)" -ge "$deadline" ]; then
            bad=""; i=0
            read -ra g <<< "$got"
            for p in "${probes[@]}"; do
                read -r x y c <<< "$p"
                [ "${g[$i]}" = "$c" ] || bad="$bad ($x,$y)=${g[$i]} want $c"
                i=$((i + 1))
            done
            fail "$label:$bad"
        fi
        sleep 0.2
    done
}

keys() { xdotool key --delay 90 "$@"; }
park_pointer() { read -r px py < <(root_xy 630 345); xdotool mousemove "$px" "$py"; }
keystrokes() { grep -c 'korvo-trace keystroke' "$ERR"; }

# mark_at X Y: a shot's mark at the square centred there: light red centre
# (hit) or the blue one-pixel cross (miss), seen in the square as a whole.
mark_at() {
    local label=$1 x=$2 y=$3 c x0 y0 x1 y1 blue
    for _ in $(seq 75); do
        capture
        c=$(colours_at "$x" "$y")
        if [ "$c" = "12 " ]; then echo "ok: $label: hit"; return 0; fi
        read -r x0 y0 < <(root_xy $((x - 7)) $((y - 7)))
        read -r x1 y1 < <(root_xy $((x + 7)) $((y + 7)))
        blue=$(convert "$SHOT" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -format "%[fx:mean.b-mean.r]" info:)
        if awk -v d="$blue" 'BEGIN { exit !(d > 0.05) }'; then echo "ok: $label: miss"; return 0; fi
        sleep 0.2
    done
    fail "$label: no mark (centre colour $c)"
}

# The computer's turn holds the pointer at (320, 175) and then gives it
# back: wait for that.
computer_turn_done() {
    local before=$1
    for _ in $(seq 150); do
        local warps
        warps=$(grep 'korvo-trace warp' "$ERR" | tail -n +"$((before + 1))" | sed 's/.*warp //' | tr '\n' ';')
        case "$warps" in *"x=320 y=175;"*) case "$warps" in *"x=320 y=175;") ;; *) return 0 ;; esac ;; esac
        sleep 0.1
    done
    fail "the computer's turn did not end (warps: $warps)"
}

wait_exit() {
    local label=$1 code=""
    for _ in $(seq 150); do
        if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
        sleep 0.1
    done
    [ -n "$code" ] || fail "$label did not end the program"
    [ "$code" = 0 ] || fail "exit code $code after $label, expected 0"
    KPID=""
    echo "ok: $label ends the program with exit code 0"
}

