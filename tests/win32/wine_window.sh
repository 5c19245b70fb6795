#!/usr/bin/env bash
# korvo.exe under Wine in a real X window (Xvfb), driven from outside like a
# player, as an ordinary user (root drops to nobody):
#  - a portable copy in a folder with non-ASCII letters, board size 5 from a
#    prepared Korvo.Cfg: the start screen, the fleet placed by keys, a typed
#    and a clicked shot each leaving its mark, keys as PC keystrokes (the
#    host's KORVO_TRACE lists them; Alt and F10 never open the system menu),
#    F10's menu, F11 and Alt+Enter fullscreen with the letterbox, F4 Info
#    and the screen restored, F3 writing the sound byte beside the exe, F5
#    ending with code 0; the key click recorded from a private PulseAudio
#    null sink;
#  - board size 15: the start screen, then the close button: code 0;
#  - an installed copy (a folder the player cannot write, no file in it):
#    the settings land in %APPDATA%\Korvo\, nothing beside the exe.
#
#   tests/win32/wine_window.sh path/to/korvo.exe
set -u

fail() {
    echo "FAIL: $*"
    if [ -n "${ERR:-}" ] && [ -f "$ERR" ]; then
        echo "--- program stderr (last lines) ---"
        grep -v '^ALSA lib' "$ERR" | tail -n 20
    fi
    [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null
    exit 1
}

# ---- outside: a work folder, an ordinary user, an X server ----
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    EXE=$(readlink -f "${1:?usage: wine_window.sh path/to/korvo.exe}")
    [ -f "$EXE" ] || fail "no $EXE"
    # Without its tools the test is skipped (77), never passed; make test
    # installs them.
    for t in wine xvfb-run xdotool import convert compare pulseaudio parec pactl python3 setxkbmap; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
    done
    WORK=$(mktemp -d /tmp/korvo-wine.XXXXXX)
    trap '[ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
    cp "$EXE" "$WORK/korvo.exe"
    mkdir -p "$WORK/home"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$WORK"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # xvfb-run -a can lose the race for a display number to another X
    # server starting at the same moment; a second try gets another.
    for attempt in 1 2 3; do
        out=$("${as_user[@]}" env HOME="$WORK/home" USER=nobody LOGNAME=nobody KORVO_IN_XVFB=1 \
              KORVO_WORK="$WORK" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
              bash "$0" 2>&1)
        rc=$?
        printf '%s\n' "$out"
        [ "$rc" = 0 ] && exit 0
        case "$out" in *"ok: "*|*"FAIL:"*) exit "$rc" ;; esac
        echo "(the X server did not start; trying again)"
        sleep 1
    done
    exit 1
fi

# ---- inside Xvfb, as the player ----
WORK=$KORVO_WORK
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

# A private sound server with a null sink that the test listens to.
PULSE_DIR="$WORK/pulse"
mkdir -p "$PULSE_DIR"
export XDG_RUNTIME_DIR="$PULSE_DIR" PULSE_SERVER="unix:$PULSE_DIR/native"
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no --realtime=no \
    -L "module-null-sink sink_name=korvo_sink rate=48000 channels=1" \
    -L "module-native-protocol-unix socket=$PULSE_DIR/native" > "$WORK/pulse.log" 2>&1 &
PAPID=$!
cleanup() {
    [ -n "${RECPID:-}" ] && kill "$RECPID" 2>/dev/null
    [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null
    wineserver -k 2>/dev/null
    kill "$PAPID" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the private PulseAudio server did not start: $(tail -n 3 "$WORK/pulse.log")"
pactl set-default-sink korvo_sink >/dev/null 2>&1

# One Wine prefix for every run.
wineboot -i > "$WORK/wineboot.log" 2>&1
wineserver -w
[ -d "$WINEPREFIX/drive_c/windows" ] || fail "wineboot made no prefix: $(tail -n 3 "$WORK/wineboot.log")"
echo "ok: Wine prefix ready ($(wine --version 2>/dev/null))"

# ---- no display: "Graphics error:" (a message box on Windows), code 1 ----
NODISP="$WORK/no display"
mkdir -p "$NODISP"
cp "$WORK/korvo.exe" "$NODISP/"
(cd "$NODISP" && exec env -u DISPLAY timeout 60 wine korvo.exe > "$WORK/nodisplay.txt" 2>&1 < /dev/null)
code=$?
out=$(grep -v '^ALSA lib' "$WORK/nodisplay.txt")
# Wine's desktop process started without a display too: end this session.
wineserver -k 2>/dev/null
wineserver -w
case "$out" in *"Graphics error:"*) ;; *) fail "no display: no 'Graphics error:' message (output: $out)" ;; esac
[ "$code" = 1 ] || fail "no display: exit code $code, expected 1"
[ "$(ls -A "$NODISP")" = korvo.exe ] || fail "no display: files left behind: $(ls -A "$NODISP")"
echo "ok: no display -> $(printf '%s' "$out" | grep -m1 'Graphics error:'), exit code 1, nothing left behind"

# ---- helpers ----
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

# ---- the command line, as the Linux window reads it ----
version=$(cd "$NODISP" && wine korvo.exe --version 2>/dev/null); code=$?
[ "$code" = 0 ] || fail "--version: exit code $code"
case "$version" in "korvo "[0-9]*.[0-9]*.[0-9]*) ;; *) fail "--version: '$version'" ;; esac
(cd "$NODISP" && exec wine korvo.exe --no-such-option > /dev/null 2> "$WORK/option.txt"); code=$?
grep -q "unknown option" "$WORK/option.txt" || fail "a wrong option: no message ($(cat "$WORK/option.txt"))"
[ "$code" = 2 ] || fail "a wrong option: exit code $code, expected 2"
echo "ok: --version answers '$version'; a wrong option is told, exit code 2"

# ---- run 1: portable copy, board size 5, sound on ----
GAME="$WORK/Spieler Jürgen/Korvo"
mkdir -p "$GAME"
cp "$WORK/korvo.exe" "$GAME/"
printf '\x05\x01' > "$GAME/Korvo.Cfg"
AUDIO="$WORK/sink.raw"
parec -d korvo_sink.monitor --format=s16le --rate=48000 --channels=1 --raw > "$AUDIO" 2> "$WORK/parec.log" &
RECPID=$!

start_game "$GAME"
geometry
echo "ok: window $WIN, client ${CW}x${CH} at ($CX, $CY)"
park_pointer

# Size 5: squares of 20 pixels, square (c, r) of the player's board centred
# at (100 + 20c, 110 + 20r), the computer's 320 pixels to the right.
expect_screen 20 "size 5: title bar, both boards, the first ship (one square) at A1" \
    "100 8 1" "550 8 1" "320 100 15" "140 150 7" "200 210 7" "460 150 7" "520 210 7" "120 130 9" \
    "170 270 15" "390 120 15"

# Alt alone and F10 must not open the window's system menu: the keys after
# them still reach the game (F10 is the game's own keyboard menu).
keys alt
keys F10
expect_screen 10 "F10 opens the game's keyboard menu" "14 18 9" "86 27 9"
keys Escape
expect_screen 10 "Esc closes it" "14 18 15" "86 27 15"

# The fleet of size 5 by keys: the single square at A1, the two-square ship
# at D1.
keys Return
keys Right Right Right Return
expect_screen 15 "fleet placed by keys" "120 130 9" "180 130 9" "200 130 9" "140 130 7" "160 130 7" "120 150 7"
expect_screen 20 "computer's fleet placed, target cursor on A1" "431 130 9"

# A typed shot: C3.
before=$(grep -c 'korvo-trace warp' "$ERR")
keys c 3 Return
park_pointer
mark_at "typed shot at C3" 480 170
computer_turn_done "$before"

# A clicked shot: E5.
before=$(grep -c 'korvo-trace warp' "$ERR")
read -r cx cy < <(root_xy 520 210)
xdotool mousemove "$cx" "$cy" click 1
sleep 0.2
park_pointer
mark_at "clicked shot at E5" 520 210
computer_turn_done "$before"
park_pointer
sleep 0.5

# Keys as the BIOS gives them, typed in the shot entry where none of these
# fires; F11 and Alt+Enter give no keystroke, Ctrl+Break reaches only the
# break handler.
before=$(keystrokes)
keys alt a 1 BackSpace BackSpace shift+F1 ctrl+F1 alt+F1 F12 ctrl+a Home Delete Up Tab ctrl+Pause
for _ in $(seq 100); do [ "$(keystrokes)" -ge $((before + 13)) ] && break; sleep 0.1; done
sleep 0.3
got=$(grep 'korvo-trace keystroke' "$ERR" | tail -n +"$((before + 1))" |
      sed 's/.*ascii=\([0-9]*\) scan=\([0-9]*\).*/\1:\2/' | tr '\n' ' ')
want="97:30 49:2 8:14 8:14 0:84 0:94 0:104 0:134 1:30 0:71 0:83 0:72 9:15 "
[ "$got" = "$want" ] || fail "keystrokes: got '$got', want '$want'"
grep -q 'korvo-trace ctrl-break' "$ERR" || fail "Ctrl+Pause did not reach the break handler"
echo "ok: keys reach the game as the same PC keystrokes as on Linux; Ctrl+Break only the break handler"

# A keyboard layout, as on Linux: German y and z by the layout. (Wine
# gives the keys of a Russian layout no PC scan codes of their own here, so
# the US letters for Cyrillic ones are checked by the Linux window's test.)
before=$(keystrokes)
setxkbmap de; sleep 0.5; keys y z BackSpace BackSpace
setxkbmap us; sleep 0.5
want="121:44 122:21 8:14 8:14 "
for _ in $(seq 100); do [ "$(keystrokes)" -ge $((before + 4)) ] && break; sleep 0.1; done
got=$(grep 'korvo-trace keystroke' "$ERR" | tail -n +"$((before + 1))" |
      sed 's/.*ascii=\([0-9]*\) scan=\([0-9]*\).*/\1:\2/' | tr '\n' ' ')
[ "$got" = "$want" ] || fail "keyboard layouts: got '$got', want '$want'"
echo "ok: German y and z by the layout, as on Linux"
before=$(keystrokes)

# Fullscreen: the client area becomes the whole monitor (1280 x 1024), the
# picture letterboxed in it; back again, the window as before.
for toggle in F11 alt+Return; do
    keys "$toggle"
    for _ in $(seq 50); do geometry; [ "$CW" = 1280 ] && break; sleep 0.1; done
    [ "$CW" = 1280 ] && [ "$CH" = 1024 ] || fail "$toggle: client ${CW}x${CH}, not the whole screen"
    park_pointer
    # (The keys above moved the target cursor to A5.)
    expect_screen 10 "$toggle: fullscreen 1280x1024, letterboxed" \
        "100 8 1" "550 8 1" "320 100 15" "30 200 15" "620 200 15" "431 210 9"
    capture
    read -r bx by < <(root_xy 320 0)
    bar=$(convert "$SHOT" -format "%[fx:int(255*p{$bx,$((by - 3))}.r)] %[fx:int(255*p{$bx,$((by - 3))}.b)]" info:)
    [ "$bar" = "0 0" ] || fail "$toggle: no black bar above the picture ($bar)"
    keys "$toggle"
    for _ in $(seq 50); do geometry; [ "$CW" = 640 ] && break; sleep 0.1; done
    [ "$CW" = 640 ] && [ "$CH" = 480 ] || fail "$toggle again: client ${CW}x${CH}, not 640x480"
    park_pointer
    expect_screen 10 "$toggle again: back in the window" "100 8 1" "320 100 15" "30 200 15" "431 210 9"
done
[ "$(keystrokes)" = "$before" ] || fail "F11 or Alt+Enter reached the game as a keystroke"

# F4: the Info window over the boards, two pages, then the screen exactly
# as before.
park_pointer
sleep 0.3
capture
read -r ax ay < <(root_xy 0 0)
read -r bx by < <(root_xy 639 349)
crop="$((bx - ax))x$((by - ay))+$ax+$ay"
convert "$SHOT" -crop "$crop" +repage "$WORK/before-info.png"
keys F4
expect_screen 10 "F4 shows the Info window" "320 58 1" "320 200 7" "104 300 7"
keys space
sleep 0.5
keys space
expect_screen 10 "the Info window is gone" "320 58 15" "431 210 9"
sleep 0.3
capture
convert "$SHOT" -crop "$crop" +repage "$WORK/after-info.png"
diff=$(compare -metric AE "$WORK/before-info.png" "$WORK/after-info.png" null: 2>&1)
[ "$diff" = 0 ] || fail "the screen after Info differs from before in $diff pixels"
echo "ok: after Info the screen is exactly as before"

# F3: sound off, written at once to the file beside the exe.
keys F3
for _ in $(seq 50); do [ "$(od -An -tx1 "$GAME/Korvo.Cfg" | tr -d ' ')" = 0500 ] && break; sleep 0.1; done
bytes=$(od -An -tx1 "$GAME/Korvo.Cfg" | tr -d ' ')
[ "$bytes" = 0500 ] || fail "after F3 Korvo.Cfg holds $bytes, want 0500"
echo "ok: F3 writes the sound byte to Korvo.Cfg beside the exe (folder '$(basename "$(dirname "$GAME")")'): $bytes"

# F7: the strong opponent (the answer stands at 1, the original), F1 for a
# game against it, the fleet at A1 and D1 again, then shots square by
# square until one side has hit all three ship squares.
keys F7 BackSpace 2 Return F1
expect_screen 20 "F7 and F1: a new size-5 game" "120 130 9" "140 150 7" "460 150 7" "520 210 7"
keys Return
keys Right Right Right Return
expect_screen 20 "the computer's fleet placed for the strong game" "431 130 9"
# Hits on the computer's board, from the latest capture.
their_hits() {
    colours_at 440 130 460 130 480 130 500 130 520 130 440 150 460 150 480 150 500 150 520 150 \
        440 170 460 170 480 170 500 170 520 170 440 190 460 190 480 190 500 190 520 190 \
        440 210 460 210 480 210 500 210 520 210 | tr ' ' '\n' | grep -c '^12$'
}
decided=""
for r in 1 2 3 4 5; do
    for c in a b c d e; do
        before=$(grep -c 'korvo-trace warp' "$ERR")
        keys "$c" "$r" Return
        park_pointer
        # The computer answers, unless that shot sank the last ship.
        for _ in $(seq 150); do
            warps=$(grep 'korvo-trace warp' "$ERR" | tail -n +"$((before + 1))" | sed 's/.*warp //' | tr '\n' ';')
            case "$warps" in *"x=320 y=175;"*) case "$warps" in *"x=320 y=175;") ;; *) break ;; esac ;; esac
            if [ "$warps" = "" ]; then
                capture
                [ "$(their_hits)" = 3 ] && { decided=yes; break 3; }
            fi
            sleep 0.1
        done
        capture
        if [ "$(colours_at 120 130 180 130 200 130)" = "12 12 12 " ] || [ "$(their_hits)" = 3 ]; then
            decided=yes
            break 2
        fi
    done
done
[ -n "$decided" ] || fail "the game against the strong opponent did not end"
echo "ok: a whole size-5 game against the strong opponent"
sleep 1
keys Return
sleep 0.5
keys Return
expect_screen 20 "a key after the end starts the next game" "120 130 9" "140 150 7" "460 150 7"

keys F5
wait_exit "F5"
# Korvo.Opt: the opponent chosen above.
left=$(cd "$GAME" && ls -A | grep -v -e '^korvo.exe$' -e '^Korvo.Cfg$' -e '^Korvo.Opt$')
[ -z "$left" ] || fail "files left beside the exe: $left"

# The key clicks as they reached the sound server.
sleep 0.5
kill "$RECPID" 2>/dev/null; wait "$RECPID" 2>/dev/null; RECPID=""
grep -q 'korvo-trace audio driver=waveOut' "$ERR" || fail "no sound device was opened: $(grep -m1 'audio none' "$ERR")"
[ -s "$AUDIO" ] || fail "nothing reached the null sink"
# Runs of steady pitch: zero crossings, grouped while the half-periods
# agree within 8 %.
od -An -v -td2 -w2 "$AUDIO" | awk -v R=48000 '
    function flush() {
        if (n >= 3) { half = (last - first) / n; f = R / (2 * half); d = (n + 1) * half / R * 1000
                      printf "%.1f %.2f\n", f, d }
        n = 0 }
    { v = $1
      if (v > 300 || v < -300) {
          s = v > 0 ? 1 : -1
          if (ps != 0 && s != ps && i - li < R / 40) {
              x = li + pv / (pv - v) * (i - li)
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
[ "$clicks" -ge 10 ] || { head -n 30 "$WORK/runs.txt"; fail "key clicks: $clicks tones of 1000 Hz / 5 ms reached the sink"; }
echo "ok: $clicks key clicks reached the PulseAudio null sink through waveOut, e.g. $sample"

# ---- run 2: board size 15, then the close button ----
printf '\x0f\x01' > "$GAME/Korvo.Cfg"
start_game "$GAME"
geometry
park_pointer
# Squares of 14 pixels: square (c, r) of the player's board centred at
# (48 + 14c, 58 + 14r); the first ship is the 2 x 2 square.
expect_screen 20 "size 15: title bar, both boards, the first ship (2 x 2) at A1" \
    "100 8 1" "550 8 1" "62 72 9" "76 72 9" "62 86 9" "76 86 9" "90 72 7" "62 100 7" \
    "230 240 7" "382 72 7" "580 240 7" "320 100 15" "40 60 15"
# Any key or click at any moment: a storm of both, and the program is
# still there. No Exit among them: no F5 or Alt+F4, no F10 (its menu's
# Enter could pick Exit), no click on the menu bar.
RANDOM=1723
before=$(keystrokes)
pool=(a z q 1 5 0 Return Escape BackSpace Tab space Up Down Left Right Home End Prior Next Insert Delete
      F1 F2 F4 F6 F7 F8 F9 F12 KP_1 KP_5 KP_Enter KP_Add KP_Divide Menu Super_L Print Scroll_Lock Pause
      ctrl+a ctrl+c ctrl+bracketleft alt+x alt+F1 shift+F2 ctrl+Pause alt+space alt F11 alt+Return
      udiaeresis eacute Cyrillic_ef)
for _ in $(seq 150); do
    if [ $((RANDOM % 4)) = 0 ]; then
        read -r rx ry < <(root_xy $((RANDOM % 640)) $((40 + RANDOM % 310)))
        xdotool mousemove "$rx" "$ry" click $((RANDOM % 3 + 1))
    else
        xdotool key "${pool[$((RANDOM % ${#pool[@]}))]}"
    fi
    sleep 0.02
done
sleep 1
if ! kill -0 "$KPID" 2>/dev/null; then
    wait "$KPID"; code=$?; KPID=""
    fail "the program ended during a storm of keys and clicks, exit code $code"
fi
typed=$(( $(keystrokes) - before ))
[ "$typed" -ge 60 ] || fail "the storm gave only $typed keystrokes"
echo "ok: 150 random keys and clicks ($typed keystrokes), and the program runs on"
sleep 0.5
# What a window manager sends for the close button: WM_DELETE_WINDOW.
python3 "$(dirname "$0")/../close_window.py" "$WIN" || fail "could not send WM_DELETE_WINDOW"
wait_exit "the close button"
grep -q 'korvo-trace close' "$ERR" || fail "the program ended, but not through the close button"

# ---- run 3: an installed copy ----
INSTALLED="$WORK/Program Files/Korvo"
mkdir -p "$INSTALLED"
cp "$WORK/korvo.exe" "$INSTALLED/"
chmod a-w "$INSTALLED"
touch "$INSTALLED/probe" 2>/dev/null && fail "the installed folder is writable (running as $(id -un))"
start_game "$INSTALLED" --fullscreen
geometry
[ "$CW" = 1280 ] && [ "$CH" = 1024 ] || fail "--fullscreen: client ${CW}x${CH}"
park_pointer
expect_screen 20 "installed copy, --fullscreen: default board size 10" "100 8 1" "70 80 9" "90 80 7" "250 260 7"
keys F3
CFG=""
for _ in $(seq 50); do
    CFG=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Korvo/Korvo.Cfg 2>/dev/null | head -n 1)
    [ -n "$CFG" ] && [ "$(od -An -tx1 "$CFG" | tr -d ' ')" = 0a00 ] && break
    sleep 0.1
done
[ -n "$CFG" ] || fail "installed copy: no Korvo.Cfg in %APPDATA%\\Korvo"
bytes=$(od -An -tx1 "$CFG" | tr -d ' ')
[ "$bytes" = 0a00 ] || fail "installed copy: $CFG holds $bytes, want 0a00"
keys F5
wait_exit "F5 (installed copy)"
[ "$(ls -A "$INSTALLED")" = korvo.exe ] || fail "installed copy: files beside the exe: $(ls -A "$INSTALLED")"
echo "ok: installed copy keeps its settings in ${CFG#"$WINEPREFIX"/drive_c/} ($bytes), nothing beside the exe"

# ---- run 4: the window dragged by its title bar ----
# Windows moves a window in a loop of its own, inside the window thread's
# message handling; the game, on its own thread, must go on meanwhile. Wine
# runs that loop itself when it draws the window's frame (not managed by a
# window manager).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f > /dev/null 2>&1
wineserver -w
DRAG="$WORK/drag"
mkdir -p "$DRAG"
cp "$WORK/korvo.exe" "$DRAG/"
printf '\x05\x01' > "$DRAG/Korvo.Cfg"
start_game "$DRAG"
geometry
park_pointer
expect_screen 20 "a window with Wine's own frame: the start screen" "100 8 1" "120 130 9"
keys Return
keys Right Right Right Return
expect_screen 20 "fleet placed, the computer's too" "180 130 9" "431 130 9"
X0=$CX
keys a 1 Return
# The title bar is just above the client area.
tx=$((CX + 200)) ty=$((CY - 10))
xdotool mousemove "$tx" "$ty" mousedown 1
for i in $(seq 30); do xdotool mousemove $((tx + 3 * i)) $((ty + i)); sleep 0.1; done
xdotool mouseup 1
sleep 0.5
loop=$(awk '/korvo-trace sizemove enter/,/korvo-trace sizemove exit/' "$ERR")
grep -q 'sizemove exit' <<< "$loop" || fail "dragging the title bar did not run the move loop"
# Frames the game drew while the loop ran (not just one handed over before
# it): the shot's answer and the computer's turn go on being drawn.
enter=$(sed -n 's/.*sizemove enter wall=\([0-9]*\).*/\1/p' <<< "$loop" | head -n 1)
shown=$(sed -n 's/.*korvo-trace present wall=\([0-9]*\).*/\1/p' <<< "$loop" |
        awk -v e="$enter" '$1 - e >= 200000' | wc -l)
[ "$shown" -ge 1 ] || fail "while the window was moved the game drew nothing: $(grep -c 'present' <<< "$loop") frames, all at once"
geometry
[ "$CX" -gt "$X0" ] || fail "the window did not move ($X0 -> $CX)"
echo "ok: while the window was dragged (Windows' move loop) the game went on: $shown frames drawn during the drag"
park_pointer
expect_screen 20 "after the drag: the game goes on" "100 8 1" "180 130 9"
# Alt+F4 closes a window on Windows: the close button's way out.
keys alt+F4
wait_exit "Alt+F4"
grep -q 'korvo-trace close' "$ERR" || fail "Alt+F4 ended the program, but not as the close button does"
echo "wine_window: all checks passed"
