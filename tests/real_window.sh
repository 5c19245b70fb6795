#!/usr/bin/env bash
# The real program in a real X window (Xvfb), driven from outside like a
# player: the start screen, the fleet placed with the keyboard, a shot with
# the mouse (and the real mouse held and brought back during the computer's
# turn), the keyboard menu, keys as PC keystrokes (the host's KORVO_TRACE
# lists them), key repeat, F11 and Alt+Enter kept from the game, German and
# Russian keyboard layouts, fullscreen (F11 and --fullscreen) showing the
# whole picture with and without a window manager, F5 ending with code 0;
# the key click as it comes out of SDL's disk audio driver; the close
# button; and no display at all ("Graphics error:", exit code 1, nothing
# left behind).
#
#   tests/real_window.sh path/to/korvo
set -u

EXE=$(readlink -f "${1:?usage: real_window.sh path/to/korvo}")

fail() {
    echo "FAIL: $*"; [ -n "${KEEP_WORK:-}" ] && echo "kept: ${WORK:-}"
    if [ -n "${WORK:-}" ] && [ -f "$WORK/stderr.txt" ]; then
        echo "--- program stderr (last lines) ---"
        tail -n 20 "$WORK/stderr.txt"
    fi
    [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null
    [ -n "${OBPID:-}" ] && kill "$OBPID" 2>/dev/null
    exit 1
}
# A missing tool is a skipped test (CTest's SKIP_RETURN_CODE), never a pass.
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed"; exit 77; }; }

# ---- outside X: no display ----
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    need xvfb-run; need xdotool; need import; need convert; need xwininfo; need xprop
    need setxkbmap; need openbox; need python3
    NODISP=$(mktemp -d)
    cp "$EXE" "$NODISP/korvo"
    out=$(cd "$NODISP" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk \
          SDL_DISKAUDIOFILE="$NODISP/audio.raw" ./korvo 2>&1 </dev/null)
    code=$?
    left=$(cd "$NODISP" && ls -A | grep -v '^korvo$')
    rm -rf "$NODISP"
    [ "$code" = 1 ] || fail "no display: exit code $code, expected 1 (output: $out)"
    case "$out" in
        *"Graphics error:"*) ;;
        *) fail "no display: no 'Graphics error:' message (output: $out)" ;;
    esac
    [ -z "$left" ] || fail "no display: files left behind: $left"
    echo "ok: no display -> $(printf '%s' "$out" | tr -d '\a' | grep -m1 'Graphics error:'), exit code 1, nothing left behind"
    . "$(dirname "$0")/xvfb_lib.sh"
    in_xvfb bash "$0" "$EXE"
    exit $?
fi

# ---- inside Xvfb ----
WORK=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/korvo"
printf '\x0a\x01' > "$WORK/Korvo.Cfg"   # board size 10, sound on
AUDIO="$WORK/audio.raw"

(cd "$WORK" && exec env KORVO_TRACE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$AUDIO" \
    ./korvo 2> "$WORK/stderr.txt" < /dev/null) &
KPID=$!

WIN=""
for _ in $(seq 100); do
    WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
    [ -n "$WIN" ] && break
    kill -0 "$KPID" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
done
[ -n "$WIN" ] || fail "no window titled Korvo"
W=$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')
H=$(xwininfo -id "$WIN" | awk '/Height:/ {print $2}')
echo "ok: window $WIN, ${W}x${H}"

# Screen pixel (x, y) of the 640 x 350 picture -> window pixel, through the
# 4:3 letterbox.
win_xy() {
    awk -v W="$W" -v H="$H" -v x="$1" -v y="$2" 'BEGIN {
        if (W * 3 >= H * 4) { dh = H; dw = int(H * 4 / 3) } else { dw = W; dh = int(W * 3 / 4) }
        dx = int((W - dw) / 2); dy = int((H - dh) / 2)
        printf "%d %d\n", dx + (x + 0.5) * dw / 640, dy + (y + 0.5) * dh / 350 }'
}

SHOT="$WORK/shot.png"
capture() { import -window "$WIN" "$SHOT" 2>/dev/null; }

# EGA colour number nearest to the pixel at screen (x, y) of the last
# capture; "?" when none is close.
colour_at() {
    read -r wx wy < <(win_xy "$1" "$2")
    convert "$SHOT" -format "%[fx:int(255*p{$wx,$wy}.r+0.5)] %[fx:int(255*p{$wx,$wy}.g+0.5)] %[fx:int(255*p{$wx,$wy}.b+0.5)]" info: |
    awk 'BEGIN { split("0 0 0,0 0 170,0 170 0,0 170 170,170 0 0,170 0 170,170 85 0,170 170 170,85 85 85,85 85 255,85 255 85,85 255 255,255 85 85,255 85 255,255 255 85,255 255 255", pal, ",") }
         { best = "?"; bd = 60
           for (i = 1; i <= 16; i++) { split(pal[i], c, " "); d = (c[1] > $1 ? c[1] - $1 : $1 - c[1]) + (c[2] > $2 ? c[2] - $2 : $2 - c[2]) + (c[3] > $3 ? c[3] - $3 : $3 - c[3])
             if (d < bd) { bd = d; best = i - 1 } }
           print best }'
}

# expect_screen TIMEOUT LABEL "x y colour" ...: capture until every point
# shows its colour.
expect_screen() {
    local timeout=$1 label=$2; shift 2
    local probes=("$@") deadline=$(( $(date +%s) + timeout )) bad="" x y want got
    while :; do
        capture
        bad=""
        for probe in "${probes[@]}"; do
            read -r x y want <<< "$probe"
            got=$(colour_at "$x" "$y")
            [ "$got" = "$want" ] || bad="$bad ($x,$y)=$got want $want"
        done
        [ -z "$bad" ] && { echo "ok: $label"; return 0; }
        kill -0 "$KPID" 2>/dev/null || fail "$label: the program ended"
        [ "$(date +%s)" -ge "$deadline" ] && fail "$label:$bad"
        sleep 0.2
    done
}

# Keep the game's pointer away from what is checked: bottom right corner.
read -r px py < <(win_xy 630 345)
xdotool mousemove --window "$WIN" "$px" "$py"
timeout 5 xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"

# Start screen, board size 10: title bar blue, both boards light grey with
# the first ship (one square) light blue at A1 of the player's board.
expect_screen 10 "start screen" \
    "100 8 1" "550 8 1" "320 100 15" "150 160 7" "250 260 7" "470 160 7" "570 260 7" "70 80 9"

# The fleet of size 10 by keys: shape 1 at A1, 2 at D1, 3 at G1, 4 at A4,
# 5 at E4.
keys() { xdotool key --delay 90 "$@"; }
keys Return
keys Right Right Right Return
keys Right Right Right Right Right Right Return
keys Down Down Down Return
keys Down Down Down Right Right Right Right Return
# Square (c, r) of the player's board: centre (50 + 20c, 60 + 20r).
expect_screen 15 "fleet placed by keys" \
    "70 80 9" "130 80 9" "150 80 9" "190 80 9" "190 100 9" "210 100 9" \
    "70 140 9" "90 160 9" "150 140 9" "190 140 9" "110 120 7" "230 200 7" "290 170 15"

# When the computer has placed its fleet the target cursor (light blue
# ring) stands on A1 of its board.
expect_screen 20 "computer's fleet placed, target cursor on A1" "381 80 9"

# A shot by mouse at E5 of the computer's board: the square turns light red
# (hit) or shows the blue cross (miss).
read -r cx cy < <(win_xy 470 160)
xdotool mousemove --window "$WIN" "$cx" "$cy" click 1
sleep 0.1
xdotool mousemove --window "$WIN" "$px" "$py"   # the pointer would cover the mark
mark=""
for _ in $(seq 50); do
    capture
    c=$(colour_at 470 160)
    if [ "$c" = 12 ]; then mark=hit; break; fi
    # A miss is a one-pixel cross: its centre is blended by the scaling, so
    # look at the square as a whole.
    read -r x0 y0 < <(win_xy 463 153)
    read -r x1 y1 < <(win_xy 477 167)
    blue=$(convert "$SHOT" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -format "%[fx:mean.b-mean.r]" info:)
    if awk -v d="$blue" 'BEGIN { exit !(d > 0.05) }'; then mark=miss; break; fi
    sleep 0.2
done
[ -n "$mark" ] || fail "the shot at E5 left no mark (centre colour $c)"
echo "ok: shot at E5 by mouse: $mark"
# The computer's turn holds the pointer at (320, 175) and then puts it
# back; the host moves the real mouse along.
warps=""
for _ in $(seq 100); do
    warps=$(grep 'korvo-trace warp' "$WORK/stderr.txt" | tail -n 3 | sed 's/.*warp //' | tr '\n' ';')
    case "$warps" in *"x=320 y=175;x=630 y=345;") break ;; esac
    sleep 0.1
done
case "$warps" in
    *"x=320 y=175;x=630 y=345;") ;;
    *) fail "the real mouse was not held at (320, 175) and brought back: warps $warps" ;;
esac
read -r mx my < <(xdotool getmouselocation --shell | awk -F= '/^X=|^Y=/ {printf "%s ", $2}')
read -r wx0 wy0 < <(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
dx=$(( mx - wx0 - px )); dy=$(( my - wy0 - py ))
[ "$dx" = 0 ] && [ "$dy" = 0 ] || fail "the mouse did not come back after the computer's turn (off by $dx,$dy)"
echo "ok: the real mouse was held between the boards and brought back where the player left it"

# The keyboard menu: F10 highlights New (light blue bar), Esc closes it.
keys F10
expect_screen 10 "F10 opens the keyboard menu" "14 18 9" "86 27 9"
keys Escape
expect_screen 10 "Esc closes the keyboard menu" "14 18 15" "86 27 15"

# Keys as the BIOS gives them (the host's trace lists every keystroke it
# hands to the game), typed in the shot entry where none of these fires:
# F11 and Alt+Enter toggle fullscreen and give no keystroke at all.
before=$(grep -c 'korvo-trace keystroke' "$WORK/stderr.txt")
keys a 1 BackSpace BackSpace shift+F1 ctrl+F1 alt+F1 F12 ctrl+a Home Delete Up Tab \
     F11 F11 alt+Return alt+Return ctrl+Pause
for _ in $(seq 100); do  # fullscreen changes without a window manager take SDL a moment
    [ "$(grep -c 'korvo-trace keystroke' "$WORK/stderr.txt")" -ge $((before + 13)) ] && break
    sleep 0.1
done
sleep 0.5
got=$(grep 'korvo-trace keystroke' "$WORK/stderr.txt" | tail -n +"$((before + 1))" |
      sed 's/.*ascii=\([0-9]*\) scan=\([0-9]*\).*/\1:\2/' | tr '\n' ' ')
want="97:30 49:2 8:14 8:14 0:84 0:94 0:104 0:134 1:30 0:71 0:83 0:72 9:15 "
[ "$got" = "$want" ] || fail "keystrokes: got '$got', want '$want'"
grep -q 'korvo-trace ctrl-break' "$WORK/stderr.txt" || fail "Ctrl+Pause did not reach the break handler"
echo "ok: keys reach the game as PC keystrokes; F11, Alt+Enter and Ctrl+Break do not"
# A held key repeats (the X server's autorepeat): the target cursor moves on.
before=$(grep -c 'korvo-trace keystroke' "$WORK/stderr.txt")
xdotool keydown Right; sleep 1.5; xdotool keyup Right
sleep 0.3
held=$(grep 'korvo-trace keystroke' "$WORK/stderr.txt" | tail -n +"$((before + 1))" | grep -c 'ascii=0 scan=77')
[ "$held" -ge 3 ] || fail "a held Right key gave $held keystrokes"
echo "ok: a held key repeats ($held keystrokes in 1.5 s)"
# Keyboard layouts: German swaps y and z (the scan code is the key's place);
# Russian letters, which the game has no bytes for, give the same key's US
# letter. xdotool types each keysym on the key the current layout has it on.
before=$(grep -c 'korvo-trace keystroke' "$WORK/stderr.txt")
setxkbmap de; keys y z BackSpace BackSpace
setxkbmap ru; keys Cyrillic_ef Cyrillic_a shift+Cyrillic_ef BackSpace BackSpace BackSpace
setxkbmap us
want="121:44 122:21 8:14 8:14 97:30 102:33 65:30 8:14 8:14 8:14 "
for _ in $(seq 100); do
    [ "$(grep -c 'korvo-trace keystroke' "$WORK/stderr.txt")" -ge $((before + 10)) ] && break
    sleep 0.1
done
got=$(grep 'korvo-trace keystroke' "$WORK/stderr.txt" | tail -n +"$((before + 1))" |
      sed 's/.*ascii=\([0-9]*\) scan=\([0-9]*\).*/\1:\2/' | tr '\n' ' ')
[ "$got" = "$want" ] || fail "keyboard layouts: got '$got', want '$want'"
echo "ok: German y/z by layout, Russian letters as the keys' US letters"

# Fullscreen shows the whole picture, letterboxed on the screen, with or
# without a window manager; F11 again brings the window back at its size.
RW=$(xwininfo -root | awk '/Width:/ {print $2}')
RH=$(xwininfo -root | awk '/Height:/ {print $2}')
width_becomes() {
    local want=$1 got=""
    for _ in $(seq 100); do
        got=$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    echo "$got"
    return 1
}
fullscreen_check() {
    local label=$1 got
    keys F11
    got=$(width_becomes "$RW") || fail "F11 $label: the window is $got wide, the screen $RW"
    # What the screen shows: the picture's corners inside, black bars
    # around (the screen is taller than 4:3).
    local win=$WIN w=$W h=$H
    WIN=root W=$RW H=$RH
    # The game's hand follows the real pointer, which stayed where it was on
    # the screen: it goes to the picture's bottom right corner again.
    read -r px py < <(win_xy 630 345)
    xdotool mousemove "$px" "$py"
    expect_screen 10 "F11 $label: the whole picture on the screen" \
        "3 3 1" "636 3 1" "3 346 15" "636 346 15" "150 160 7" "570 260 7" "70 80 9"
    convert "$SHOT" -format "%[fx:int(255*p{$((RW / 2)),2}.intensity)] %[fx:int(255*p{$((RW / 2)),$((RH - 3))}.intensity)]" info: |
        grep -qx '0 0' || fail "F11 $label: no black bars above and below the picture"
    WIN=$win W=$w H=$h
    keys F11
    got=$(width_becomes "$W") || fail "F11 $label: back from fullscreen the window is $got wide, not $W"
    read -r px py < <(win_xy 630 345)
    xdotool mousemove --window "$WIN" "$px" "$py"
    expect_screen 10 "F11 $label and back: the window shows the game as before" \
        "100 8 1" "150 160 7" "70 80 9" "14 18 15"
}
fullscreen_check "without a window manager"
openbox >/dev/null 2>&1 &
OBPID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
timeout 5 xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
W=$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')
H=$(xwininfo -id "$WIN" | awk '/Height:/ {print $2}')
fullscreen_check "with a window manager"
kill "$OBPID"; wait "$OBPID" 2>/dev/null
timeout 5 xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"

# F5 is Exit: the program ends with exit code 0.
keys F5
code=""
for _ in $(seq 100); do
    if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
    sleep 0.1
done
[ -n "$code" ] || fail "F5 did not end the program"
[ "$code" = 0 ] || fail "exit code $code after F5, expected 0"
KPID=""
echo "ok: F5 ends the program with exit code 0"

# ---- the key click through SDL's disk audio driver ----
fmt=$(grep -m1 'korvo-trace audio driver=' "$WORK/stderr.txt")
[ -n "$fmt" ] || fail "no sound device was opened (disk driver): $(grep -m1 'audio none' "$WORK/stderr.txt")"
RATE=$(printf '%s' "$fmt" | sed -n 's/.* rate=\([0-9]*\).*/\1/p')
CH=$(printf '%s' "$fmt" | sed -n 's/.* channels=\([0-9]*\).*/\1/p')
[ -s "$AUDIO" ] || fail "the disk audio file is empty"
# Runs of steady pitch: zero crossings of the first channel, grouped while
# the half-periods agree within 8 %.
od -An -v -td2 -w$((2 * CH)) "$AUDIO" | awk -v R="$RATE" '
    function flush() {
        if (n >= 3) { half = (last - first) / n; f = R / (2 * half); d = (n + 1) * half / R * 1000
                      printf "%.1f %.2f\n", f, d }
        n = 0 }
    { v = $1
      if (v > 300 || v < -300) {
          s = v > 0 ? 1 : -1
          if (ps != 0 && s != ps && i - li < R / 40) {
              x = li + pv / (pv - v) * (i - li)   # crossing, interpolated
              if (have) {
                  h = x - lx
                  if (n == 0) { first = lx; last = x; n = 1; ref = h }
                  else if (h > ref * 0.92 && h < ref * 1.08) { last = x; n++ }
                  else { flush(); first = lx; last = x; n = 1; ref = h }
              }
              lx = x; have = 1
          } else if (i - li >= R / 40) { flush(); have = 0 }
          ps = s; pv = v; li = i
      }
      i++ }
    END { flush() }' > "$WORK/runs.txt"
clicks=$(awk '$1 >= 970 && $1 <= 1030 && $2 >= 4.0 && $2 <= 6.5' "$WORK/runs.txt" | wc -l)
sample=$(awk '$1 >= 970 && $1 <= 1030 && $2 >= 4.0 && $2 <= 6.5 { printf "%.0f Hz for %.1f ms", $1, $2; exit }' "$WORK/runs.txt")
[ "$clicks" -ge 10 ] || { head -n 40 "$WORK/runs.txt"; fail "key clicks: $clicks tones of 1000 Hz / 5 ms heard (format ${RATE} Hz, $CH ch)"; }
echo "ok: $clicks key clicks heard through the disk driver (${RATE} Hz s16, $CH ch), e.g. $sample"
# ---- the window's close button: the Exit command's way out, code 0 ----
# (WM_DELETE_WINDOW is what a window manager sends; here python's ctypes
# sends it, where python3 is installed.)
{
    # Started fullscreen, on the bare X server: the whole picture shows.
    (cd "$WORK" && exec env KORVO_TRACE=1 ./korvo --fullscreen 2> "$WORK/stderr2.txt" < /dev/null) &
    KPID=$!
    WIN2=""
    for _ in $(seq 100); do
        WIN2=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$WIN2" ] && break
        sleep 0.1
    done
    [ -n "$WIN2" ] || fail "second run: no window"
    # Until the game waits for input.
    for _ in $(seq 100); do
        grep -q 'korvo-trace first-idle' "$WORK/stderr2.txt" && break
        sleep 0.1
    done
    WIN=root W=$RW H=$RH
    expect_screen 10 "korvo --fullscreen without a window manager: the whole picture on the screen" \
        "3 3 1" "636 3 1" "3 346 15" "636 346 15" "150 160 7" "70 80 9"
    python3 "$(dirname "$0")/close_window.py" "$WIN2" || fail "could not send WM_DELETE_WINDOW"
    code=""
    for _ in $(seq 100); do
        if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
        sleep 0.1
    done
    [ -n "$code" ] || fail "the close button did not end the program"
    [ "$code" = 0 ] || fail "exit code $code after the close button, expected 0: $(cat "$WORK/stderr2.txt")"
    KPID=""
    echo "ok: the close button ends the program with exit code 0"
}
# ---- a click of no length ends the winner's announcement ----
# A size-5 game played by keys to its end; xdotool's click presses and
# releases at once. The first click stops the flashing, the second starts
# the next game.
{
    printf '\x05\x00' > "$WORK/Korvo.Cfg"   # board size 5, sound off
    (cd "$WORK" && exec env KORVO_TRACE=1 ./korvo 2> "$WORK/stderr3.txt" < /dev/null) &
    KPID=$!
    WIN=""
    for _ in $(seq 100); do
        WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$WIN" ] && break
        sleep 0.1
    done
    [ -n "$WIN" ] || fail "third run: no window"
    W=$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')
    H=$(xwininfo -id "$WIN" | awk '/Height:/ {print $2}')
    timeout 5 xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    read -r px py < <(win_xy 630 345)
    xdotool mousemove --window "$WIN" "$px" "$py"
    SIZE5_START=("120 130 9" "140 130 7" "200 210 7" "440 130 7" "520 210 7")
    expect_screen 10 "size 5: the start screen" "${SIZE5_START[@]}"
    keys Return Right Right Right Return
    expect_screen 20 "size 5: both fleets placed" "180 130 9" "431 130 9"
    # The status line's look: its text flashes while the winner is announced.
    status_look() {
        capture
        read -r x0 y0 < <(win_xy 2 300); read -r x1 y1 < <(win_xy 637 330)
        convert "$SHOT" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -format "%[fx:int(1000000*mean)]" info:
    }
    # Flashing: the winner's text in three shades within a second (black,
    # dark grey, light grey); a status line that only changes its text
    # shows two at most.
    flashing() {
        local looks="" i
        for i in 1 2 3 4 5 6 7 8; do looks="$looks$(status_look)\n"; sleep 0.08; done
        [ "$(printf "$looks" | sort -u | wc -l)" -ge 3 ]
    }
    shots=0
    for sq in a1 b1 c1 d1 e1 a2 b2 c2 d2 e2 a3 b3 c3 d3 e3 a4 b4 c4 d4 e4 a5 b5 c5 d5 e5; do
        w=$(grep -c 'korvo-trace warp' "$WORK/stderr3.txt")
        keys "${sq:0:1}" "${sq:1:1}" Return
        shots=$((shots + 1))
        # The computer's answer holds the pointer and gives it back; after
        # the winning shot none comes.
        for _ in $(seq 40); do [ "$(grep -c 'korvo-trace warp' "$WORK/stderr3.txt")" -ge $((w + 2)) ] && break; sleep 0.1; done
        flashing && break
    done
    flashing || fail "no winner announced after $shots shots by keys"
    xdotool click 1
    sleep 0.4
    flashing && fail "a click of no length did not stop the winner's flashing"
    xdotool click 1
    expect_screen 10 "a click of no length stops the winner's flashing (after $shots shots), a second starts the next game" \
        "${SIZE5_START[@]}"
    keys F5
    code=""
    for _ in $(seq 100); do
        if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
        sleep 0.1
    done
    [ "$code" = 0 ] || fail "third run: exit code $code after F5"
    KPID=""
}
echo "real_window: all checks passed"
