#!/usr/bin/env bash
# The installed game as a player starts it: installed into a staging
# folder, started by the desktop entry's Exec line as an ordinary user with
# a fresh home, under Xvfb. The window is titled Korvo and carries the
# installed icon and the desktop entry's WM class; F3 (Sound off) then F5
# (Exit) leaves ~/.config/korvo/Korvo.Cfg with the sound byte 0 and nothing
# beside the program; a second run starts with the sound off.
. "$(dirname "$0")/install_lib.sh"
need xvfb-run; need xdotool; need xprop; need setpriv; need convert

# As root the game runs as nobody; an ordinary user runs it as themself,
# from an installed folder they cannot write.
if [ "$(id -u)" = 0 ]; then USER_NAME=nobody; else USER_NAME=$(id -un); fi
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    in_xvfb bash "$0"
    exit $?
fi

WORK=$(mktemp -d)
trap 'chmod -R u+w "$WORK" 2>/dev/null; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null' EXIT
chmod 755 "$WORK"
ROOT=$WORK/root
DESTDIR="$ROOT" cmake --install "$KORVO_BUILD_DIR" > "$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "cmake --install failed"; }
BINDIR=$ROOT${KORVO_PREFIX}/$KORVO_BINDIR
SHARE=$ROOT${KORVO_PREFIX}/$KORVO_DATADIR
exec_line=$(sed -n 's/^Exec=//p' "$SHARE/applications/$KORVO_APP_ID.desktop")
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"
HOME_DIR=$WORK/home
mkdir "$HOME_DIR"
chown "$USER_NAME" "$HOME_DIR"
chmod 555 "$BINDIR"
share_xauth "$WORK/xauth" "$USER_NAME"

# run N: starts the game from the Exec line as the ordinary user.
as_player() {
    if [ "$(id -u)" = 0 ]; then setpriv --reuid="$USER_NAME" --regid=nogroup --clear-groups "$@"; else "$@"; fi
}
run_game() {
    local n=$1
    as_player env -i HOME="$HOME_DIR" PATH="$BINDIR:/usr/bin:/bin" DISPLAY="$DISPLAY" XAUTHORITY="$WORK/xauth" \
        KORVO_TRACE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$HOME_DIR/audio-$n.raw" \
        sh -c "cd / && exec $exec_line" 2> "$WORK/stderr-$n.txt" < /dev/null &
    KPID=$!
    WIN=$(find_window "$KPID") || { tail -n 20 "$WORK/stderr-$n.txt"; fail "run $n: no window titled Korvo"; }
    # The first game's screen: the placement's ship at A1.
    local _
    for _ in $(seq 100); do
        grep -q 'korvo-trace first-idle' "$WORK/stderr-$n.txt" && break
        sleep 0.1
    done
    xdotool mousemove --window "$WIN" 5 5
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
}
end_game() {
    local n=$1 code
    xdotool key --delay 120 F5
    wait_exit "$KPID"; code=$EXIT_CODE
    KPID=""
    [ "$code" = 0 ] || { tail -n 20 "$WORK/stderr-$n.txt"; fail "run $n: exit code $code after F5"; }
}
# Loud samples (beyond a tenth of full scale) in what the sound device got.
loud_samples() {
    [ -f "$1" ] || { echo 0; return; }
    od -An -v -td2 -w2 "$1" | awk '$1 > 3000 || $1 < -3000 { n++ } END { print n + 0 }'
}

# ---- first run: the window, its icon and class, then Sound off and Exit ----
run_game 1
class=$(xprop -id "$WIN" -notype WM_CLASS | sed 's/^WM_CLASS = //')
[ "$class" = "\"$KORVO_APP_ID\", \"$KORVO_APP_ID\"" ] || fail "WM_CLASS is $class, not the desktop entry's $KORVO_APP_ID"
icon=$(xprop -id "$WIN" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //; s/, /\n/g')
[ "$(printf '%s\n' "$icon" | head -n 2 | tr '\n' ' ')" = "64 64 " ] ||
    fail "_NET_WM_ICON is not a 64 x 64 icon: $(printf '%s' "$icon" | head -c 80)"
# The window's icon is the installed 64-pixel one, pixel for pixel (ARGB).
convert "$SHARE/icons/hicolor/64x64/apps/$KORVO_APP_ID.png" -depth 8 RGBA:- | od -An -v -tu1 -w4 |
    awk '{ if ($4 == 0) print 0; else printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }' > "$WORK/want-icon.txt"
printf '%s\n' "$icon" | tail -n +3 > "$WORK/got-icon.txt"
cmp -s "$WORK/want-icon.txt" "$WORK/got-icon.txt" || fail "the window's icon is not the installed 64x64 icon"
echo "ok: started by Exec=$exec_line as $USER_NAME: window Korvo, WM_CLASS $KORVO_APP_ID, the installed icon"
xdotool key --delay 120 Right Left
sleep 0.5
xdotool key --delay 120 F3
sleep 0.5
end_game 1
loud1=$(loud_samples "$HOME_DIR/audio-1.raw")
[ "$loud1" -gt 0 ] || fail "run 1 started with the sound on, but no key click reached the sound device"
CFG=$HOME_DIR/.config/korvo/Korvo.Cfg
[ -f "$CFG" ] || fail "no $CFG after F3 (files in the home: $(cd "$HOME_DIR" && find . -type f | tr '\n' ' '))"
bytes=$(od -An -v -tu1 "$CFG" | tr -s ' ' | sed 's/^ //; s/ $//')
[ "$bytes" = "10 0" ] || fail "Korvo.Cfg holds '$bytes', expected size 10 and sound 0"
[ "$(stat -c %U "$CFG")" = "$USER_NAME" ] || fail "Korvo.Cfg belongs to $(stat -c %U "$CFG")"
# Nothing of the player's beside the program (korvo-server is installed there too).
beside=$(ls -A "$BINDIR" | grep -vx 'korvo\|korvo-server')
[ -z "$beside" ] || fail "files beside the installed program: $beside"
echo "ok: F3 then F5: ~/.config/korvo/Korvo.Cfg = {10, 0}, owned by $USER_NAME, nothing beside the program"

# ---- second run: the sound starts off ----
run_game 2
xdotool key --delay 120 Right Left Right Left
sleep 0.5
end_game 2
loud2=$(loud_samples "$HOME_DIR/audio-2.raw")
[ "$loud2" = 0 ] || fail "run 2 should start with the sound off, but $loud2 loud samples reached the sound device"
bytes=$(od -An -v -tu1 "$CFG" | tr -s ' ' | sed 's/^ //; s/ $//')
[ "$bytes" = "10 0" ] || fail "after run 2 Korvo.Cfg holds '$bytes'"
echo "ok: second run: sound off from the start (key clicks: $loud1 loud samples in run 1, none in run 2)"
echo "installed_window: all checks passed"
