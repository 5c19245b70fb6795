#!/usr/bin/env bash
# korvo.exe under Wine in a real X window (Xvfb), driven from outside like a
# player, as an ordinary user (root drops to nobody):
#  - a portable copy in a folder with non-ASCII letters, board size 5 from a
#    prepared Korvo.Cfg: the start screen, the fleet placed by keys, a typed
#    and a clicked shot each leaving its mark, keys as PC keystrokes (the
#    host's KORVO_TRACE lists them; Alt and F10 never open the system menu),
#    F10's menu, F11 and Alt+Enter fullscreen with the letterbox, F4 Info
#    and the screen restored, F3 writing the sound byte beside the exe, F5
#    ending with code 0 and the game left recorded in the score file beside
#    the exe; the key click recorded from a private PulseAudio null sink;
#  - board size 15: the start screen, F8 showing that game after the
#    restart, then the close button: code 0;
#  - an installed copy (a folder the player cannot write, no file in it):
#    the settings land in %APPDATA%\Korvo\, nothing beside the exe.
#
#   tests/win32/wine_window.sh path/to/korvo.exe
# KORVO_SETUP_ONLY=1: only the set-up, up to the player's first step under
# Xvfb (tests/private_clone.sh checks it from a clone no other user may enter).
set -u

# fail, and the helpers for inside (sourced again there, WORK set).
WORK=${KORVO_WORK:-}
. "$(dirname "$0")/wine_lib.sh"

# ---- outside: a work folder, an ordinary user, an X server ----
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    EXE=$(readlink -f "${1:?usage: wine_window.sh path/to/korvo.exe}")
    [ -f "$EXE" ] || fail "no $EXE"
    # Without its tools the test is skipped (77), never passed; make test
    # installs them.
    tools="wine xvfb-run xdotool import convert compare pulseaudio parec pactl python3 setxkbmap"
    [ -n "${KORVO_SETUP_ONLY:-}" ] && tools="xvfb-run setpriv"
    for t in $tools; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
    done
    WORK=$(mktemp -d /tmp/korvo-wine.XXXXXX)
    trap '[ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
    cp "$EXE" "$WORK/korvo.exe"
    mkdir -p "$WORK/home"
    # The player runs copies of the scripts: the source tree may be in a
    # folder other users cannot enter (a clone in root's home).
    mkdir -p "$WORK/scripts/win32"
    cp "$0" "$WORK/scripts/win32/wine_window.sh"
    cp "$(dirname "$0")/wine_lib.sh" "$WORK/scripts/win32/wine_lib.sh"
    cp "$(dirname "$0")/../close_window.py" "$WORK/scripts/close_window.py"
    XVFB_AS=(env HOME="$WORK/home" USER=nobody LOGNAME=nobody KORVO_WORK="$WORK")
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$WORK"
        XVFB_AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${XVFB_AS[@]}")
    fi
    . "$(dirname "$0")/../xvfb_lib.sh"
    in_xvfb bash "$WORK/scripts/win32/wine_window.sh"
    exit $?
fi

# ---- inside Xvfb, as the player ----
WORK=$KORVO_WORK
if [ -n "${KORVO_SETUP_ONLY:-}" ]; then
    [ -r "$(dirname "$0")/../close_window.py" ] || fail "the player cannot read close_window.py"
    touch "$WORK/home/probe" || fail "the player cannot write its home"
    echo "ok: set-up: the player ($(id -un)) runs $0 under Xvfb"
    exit 0
fi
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

# ---- helpers (start_game, geometry, expect_screen, keys, wait_exit, ...) ----
. "$(dirname "$0")/wine_lib.sh"

# ---- the command line, as the Linux window reads it ----
version=$(cd "$NODISP" && wine korvo.exe --version 2>/dev/null); code=$?
[ "$code" = 0 ] || fail "--version: exit code $code"
case "$version" in "korvo "[0-9]*.[0-9]*.[0-9]*) ;; *) fail "--version: '$version'" ;; esac
(cd "$NODISP" && exec wine korvo.exe --no-such-option > /dev/null 2> "$WORK/option.txt"); code=$?
grep -q "unknown option" "$WORK/option.txt" || fail "a wrong option: no message ($(cat "$WORK/option.txt"))"
[ "$code" = 2 ] || fail "a wrong option: exit code $code, expected 2"
echo "ok: --version answers '$version'; a wrong option is told, exit code 2"
# Games on this network: Wine offers no system DNS-SD to look with, so the
# exe says it cannot look, in one line, exit code 1.
list=$(cd "$NODISP" && wine korvo.exe --list 2>/dev/null); code=$?
list=${list%$'\r'}
[ "$code" = 1 ] || fail "--list: exit code $code, expected 1"
[ "$list" = "Games on this network: this edition cannot look on this network" ] || fail "--list: '$list'"
echo "ok: --list says '$list'"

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
first_window "the first window on a 1280x1024 screen"
FIRST_W=$CW FIRST_H=$CH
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
    for _ in $(seq 50); do geometry; [ "$CW" = "$FIRST_W" ] && break; sleep 0.1; done
    [ "$CW" = "$FIRST_W" ] && [ "$CH" = "$FIRST_H" ] || fail "$toggle again: client ${CW}x${CH}, not ${FIRST_W}x$FIRST_H"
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

keys F5
wait_exit "F5"
left=$(cd "$GAME" && ls -A | grep -v -e '^korvo.exe$' -e '^Korvo.Cfg$' -e '^Korvo-Scores.tsv$')
[ -z "$left" ] || fail "files left beside the exe: $left"
# The game left by F5 after two shots is in the score file beside the exe.
game=$(tail -n 1 "$GAME/Korvo-Scores.tsv" 2>/dev/null | cut -f 2-5)
[ "$(head -n 1 "$GAME/Korvo-Scores.tsv" 2>/dev/null)" = "Korvo scores 1" ] && [ "$game" = "$(printf '5\tOriginal\tabandoned\t2')" ] ||
    fail "the score file beside the exe: $(cat "$GAME/Korvo-Scores.tsv" 2>&1)"
echo "ok: the game left by F5 is recorded beside the exe as abandoned after 2 shots"
out=$(cd "$GAME" && wine korvo.exe --scores 2> /dev/null | tr -d '\r')
grep -q '^   5      1     0       0%' <<< "$out" && grep -q 'Original     abandoned     2$' <<< "$out" ||
    fail "korvo.exe --scores: $out"
echo "ok: korvo.exe --scores prints that game"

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

# ---- run 1b: a whole game against the strong opponent ----
printf '\x05\x00' > "$GAME/Korvo.Cfg"
start_game "$GAME"
geometry
park_pointer
# F7: the strong opponent, in a new game at once (BackSpace on the empty
# answer does nothing), F1 for another against it, the fleet at A1 and D1 again, then shots square by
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

# The original again for the runs after this one.
keys F7 BackSpace 1 Return
keys F5
wait_exit "F5"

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
# After the restart F8 shows the game of run 1: a row for size 5.
keys F8
expect_screen 10 "F8 shows the Scores window" "320 60 1" "200 60 1" "104 200 7" "536 200 7"
row=(); for x in $(seq 108 2 530); do row+=("$x" 109 "$x" 110); done
colours_at "${row[@]}" | grep -qw 15 || fail "the Scores window shows no row for the game of the run before"
keys Escape
expect_screen 10 "Esc closes it" "62 72 9" "320 100 15" "230 240 7"
echo "ok: the Scores window after a restart shows the game recorded before"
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
# The game played on by keys to its end; xdotool's click presses and
# releases at once. The first click stops the winner's flashing, the second
# starts the next game.
status_look() {
    capture
    read -r x0 y0 < <(root_xy 2 300); read -r x1 y1 < <(root_xy 637 330)
    convert "$SHOT" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -format "%[fx:int(1000000*mean)]" info:
}
# Flashing: the winner's text in three shades within a second (black,
# dark grey, light grey); a status line that only changes its text
# shows two at most.
flashing() {
    local looks="" i
    # Up to $1 looks (8 unless given), at uneven times so that a slow
    # capture cannot fall in step with the flashing and see one shade only.
    for i in $(seq "${1:-8}"); do
        looks="$looks$(status_look)\n"
        [ "$(printf "$looks" | sort -u | wc -l)" -ge 3 ] && return 0
        sleep "0.$(( (i * 37) % 19 + 2 ))"
    done
    return 1
}
shots=1
for sq in b1 c1 d1 e1 a2 b2 c2 d2 e2 a3 b3 c3 d3 e3 a4 b4 c4 d4 e4 a5 b5 c5 d5 e5; do
    w=$(grep -c 'korvo-trace warp' "$ERR")
    keys "${sq:0:1}" "${sq:1:1}" Return
    shots=$((shots + 1))
    # The computer's answer holds the pointer and gives it back; after
    # the winning shot none comes.
    for _ in $(seq 40); do [ "$(grep -c 'korvo-trace warp' "$ERR")" -ge $((w + 2)) ] && break; sleep 0.1; done
    flashing && break
done
flashing 24 || fail "no winner announced after $shots shots by keys"
xdotool click 1
sleep 0.4
flashing 16 && fail "a click of no length did not stop the winner's flashing"
xdotool click 1
expect_screen 10 "a click of no length stops the winner's flashing (after $shots shots), a second starts the next game" \
    "120 130 9" "140 130 7" "200 210 7" "440 130 7" "520 210 7"
# Alt+F4 closes a window on Windows: the close button's way out.
keys alt+F4
wait_exit "Alt+F4"
grep -q 'korvo-trace close' "$ERR" || fail "Alt+F4 ended the program, but not as the close button does"
echo "wine_window: all checks passed"
