#!/usr/bin/env bash
# The setup program under Wine, as an ordinary user (root drops to nobody),
# on a 1920 x 1080 screen (Xvfb):
#  - "/S" installs silently for this user: the program in
#    %LOCALAPPDATA%\Programs\Korvo, the Start menu's shortcut, the uninstall
#    entry (read back from Wine's registry);
#  - the installed game opens at the largest 4:3 size that fits; the game's pointer leaves the picture when the
#    system's leaves the window and comes back where it comes back; F3
#    writes the settings to %APPDATA%\Korvo\; moved, the window opens again
#    where it was left, and at the first place when that is off every
#    monitor;
#  - the uninstaller ("/S") removes the program, the shortcut and the entry,
#    and leaves the settings;
#  - installed into a folder the player chose ("/D="), the game keeps its
#    settings in %APPDATA%\Korvo too;
#  - "/AllUsers /S" installs into Program Files with the entry in HKLM
#    (Wine's user is an administrator), and its uninstaller removes it;
# (korvo --help with no console, a message box: tests/win32/wine_small_screen.sh.)
#
#   tests/win32/wine_install.sh path/to/korvo.exe
# (the setup program beside it: korvo-VERSION-setup.exe)
set -u

# fail, and the helpers for inside (sourced again there, WORK set).
WORK=${KORVO_WORK:-}
. "$(dirname "$0")/wine_lib.sh"

# ---- outside: a work folder, an ordinary user, an X server ----
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    EXE=$(readlink -f "${1:?usage: wine_install.sh path/to/korvo.exe}")
    SETUP=$(ls "$(dirname "$EXE")"/korvo-*-setup.exe 2>/dev/null | head -n 1)
    [ -f "$EXE" ] || fail "no $EXE"
    [ -n "$SETUP" ] || fail "no setup program beside $EXE (make windows builds it with nsis)"
    for t in wine xvfb-run xdotool import convert python3; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
    done
    WORK=$(mktemp -d /tmp/korvo-setup.XXXXXX)
    trap '[ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
    # The user's own copies, in a folder made for that user: the setup
    # program, the exe it should install, and these scripts.
    mkdir -p "$WORK/home" "$WORK/download" "$WORK/tests/win32"
    cp "$SETUP" "$WORK/download/"
    cp "$EXE" "$WORK/korvo.exe"
    cp "$0" "$(dirname "$0")/wine_lib.sh" "$WORK/tests/win32/"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$WORK"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    for attempt in 1 2 3; do
        out=$(cd "$WORK" && "${as_user[@]}" env HOME="$WORK/home" USER=nobody LOGNAME=nobody KORVO_IN_XVFB=1 \
              KORVO_WORK="$WORK" KORVO_SETUP="$WORK/download/$(basename "$SETUP")" \
              xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
              bash "$WORK/tests/win32/$(basename "$0")" 2>&1)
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
SETUP=$KORVO_SETUP
VERSION=$(basename "$SETUP" | sed 's/korvo-\(.*\)-setup.exe/\1/')
# No menu entries in the test user's home, no sound device needed.
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 \
       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null' EXIT
wineboot -i > "$WORK/wineboot.log" 2>&1
wineserver -w
C="$WINEPREFIX/drive_c"
[ -d "$C/windows" ] || fail "wineboot made no prefix: $(tail -n 3 "$WORK/wineboot.log")"
USERDIR=$(ls -d "$C"/users/*/AppData 2>/dev/null | grep -v /Public/ | head -n 1)
USERDIR=${USERDIR%/AppData}
[ -n "$USERDIR" ] || fail "no user folder in the prefix"
echo "ok: Wine prefix ready ($(wine --version 2>/dev/null)), user folder ${USERDIR#"$C"/}"

. "$(dirname "$0")/wine_lib.sh"

UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvo'
# reg_value ROOT NAME: one value of the uninstall entry, as Wine's registry has it.
reg_value() {
    wine reg query "$1\\$UNINSTALL_KEY" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v n="$2" '$1 == n { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }'
}
reg_entry() { wine reg query "$1\\$UNINSTALL_KEY" > /dev/null 2>&1; }
FILES="korvo.exe Keys.txt README.txt LICENSE.txt uninstall.exe"

# check_installed LABEL ROOT DIR LNK: the files, the shortcut and the entry.
check_installed() {
    local label=$1 root=$2 dir=$3 lnk=$4 f v
    for f in $FILES; do [ -f "$dir/$f" ] || fail "$label: no $f in ${dir#"$C"/}"; done
    cmp -s "$dir/korvo.exe" "$WORK/korvo.exe" || fail "$label: the installed korvo.exe is not the one built"
    [ -f "$lnk" ] || fail "$label: no Start menu shortcut ${lnk#"$C"/}"
    strings "$lnk" | grep -qi 'korvo.exe' || strings -el "$lnk" | grep -qi 'korvo.exe' ||
        fail "$label: the shortcut does not point at korvo.exe"
    [ "$(reg_value "$root" DisplayName)" = Korvo ] || fail "$label: DisplayName '$(reg_value "$root" DisplayName)'"
    [ "$(reg_value "$root" DisplayVersion)" = "$VERSION" ] || fail "$label: DisplayVersion '$(reg_value "$root" DisplayVersion)'"
    [ -n "$(reg_value "$root" Publisher)" ] || fail "$label: no Publisher"
    case "$(reg_value "$root" DisplayIcon)" in *korvo.exe*) ;; *) fail "$label: DisplayIcon '$(reg_value "$root" DisplayIcon)'" ;; esac
    case "$(reg_value "$root" UninstallString)" in *'\uninstall.exe"'*) ;; *) fail "$label: UninstallString '$(reg_value "$root" UninstallString)'" ;; esac
    # EstimatedSize in KB: at least the exe's.
    v=$(reg_value "$root" EstimatedSize)
    [ -n "$v" ] && [ $((v)) -ge $(( $(stat -c %s "$WORK/korvo.exe") / 1024 )) ] || fail "$label: EstimatedSize '$v'"
    echo "ok: $label: $FILES in ${dir#"$C"/}, the shortcut ${lnk#"$C"/}, the entry in $root" \
         "(Korvo $VERSION, '$(reg_value "$root" Publisher)', $((v)) KB, $(reg_value "$root" UninstallString))"
}

# uninstall LABEL DIR [ARG]: the entry's uninstaller, silently. It copies
# itself away and runs from there: wait for every Wine program to end.
uninstall() {
    local label=$1 dir=$2
    shift 2
    wine "$dir/uninstall.exe" "$@" /S; code=$?
    wineserver -w
    [ "$code" = 0 ] || fail "$label: the uninstaller's exit code $code"
}

# ---- for this user, silently ----
wine "$SETUP" /S; code=$?
wineserver -w
[ "$code" = 0 ] || fail "setup /S: exit code $code"
INSTDIR="$USERDIR/AppData/Local/Programs/Korvo"
LNK="$USERDIR/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Korvo.lnk"
check_installed "setup /S" HKCU "$INSTDIR" "$LNK"
reg_entry HKLM && fail "setup /S wrote an entry for all users"

# ---- the installed game: first size, the pointer, the settings ----
start_game "$INSTDIR"
geometry
X_FIRST=$CX FIRST="$CX $CY $CW $CH"
first_window "the first window on a 1920x1080 screen"
expect_screen 20 "the installed game's start screen (board size 10)" "100 8 1" "70 80 9" "90 80 7" "250 260 7"

# Non-white pixels in the picture's square around screen pixel (x, y),
# where the boards leave white: the game's hand, when it is there.
ink_near() {
    local x0 y0 x1 y1
    read -r x0 y0 < <(root_xy $(($1 - 12)) $(($2 - 12)))
    read -r x1 y1 < <(root_xy $(($1 + 20)) $(($2 + 20)))
    convert "$SHOT" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -colorspace gray -threshold 80% -negate \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}
# wait_ink LABEL X Y present|gone
wait_ink() {
    local n
    for _ in $(seq 50); do
        capture
        n=$(ink_near "$2" "$3")
        if [ "$4" = present ] && [ "$n" -gt 20 ]; then echo "ok: $1 ($n dark pixels)"; return 0; fi
        if [ "$4" = gone ] && [ "$n" = 0 ]; then echo "ok: $1"; return 0; fi
        sleep 0.1
    done
    fail "$1: $n dark pixels near ($2, $3)"
}
read -r hx hy < <(root_xy 320 100)
xdotool mousemove "$hx" "$hy"
wait_ink "the game's hand follows the system's pointer over the picture" 320 100 present
# One jump off the window: the game hears of no move at the edge, only
# that the pointer left.
xdotool mousemove 1910 1070
for _ in $(seq 50); do grep -q 'korvo-trace pointer left' "$ERR" && break; sleep 0.1; done
grep -q 'korvo-trace pointer left' "$ERR" || fail "the window never heard that the pointer left"
wait_ink "the system's pointer left the window: the game's hand is gone from the picture" 320 100 gone
read -r hx hy < <(root_xy 320 250)
xdotool mousemove "$hx" "$hy"
wait_ink "the pointer came back: the hand is drawn where it came back" 320 250 present
capture
[ "$(ink_near 320 100)" = 0 ] || fail "the hand is still drawn where the pointer left"
park_pointer

keys F3
CFG="$USERDIR/AppData/Roaming/Korvo/Korvo.Cfg"
for _ in $(seq 50); do [ "$(od -An -tx1 "$CFG" 2>/dev/null | tr -d ' ')" = 0a00 ] && break; sleep 0.1; done
[ "$(od -An -tx1 "$CFG" 2>/dev/null | tr -d ' ')" = 0a00 ] || fail "F3: no 0a00 in ${CFG#"$C"/}"
echo "ok: F3 writes the settings to ${CFG#"$C"/}, though the program's folder is the user's own"

# Moved by the player (the X server's own move, as a window manager makes it).
xdotool windowmove "$WIN" 150 40
for _ in $(seq 50); do geometry; [ "$CX" != "$X_FIRST" ] && break; sleep 0.1; done
geometry
MOVED="$CX $CY $CW $CH"
keys F5
wait_exit "F5 (installed game)"
for f in $(ls -A "$INSTDIR"); do
    case " $FILES " in *" $f "*) ;; *) fail "the installed game left $f beside itself" ;; esac
done
start_game "$INSTDIR"
geometry
[ "$CX $CY $CW $CH" = "$MOVED" ] || fail "the second run opens at $CX $CY ${CW}x$CH, not where the first was left ($MOVED)"
echo "ok: the second run opens where the first was left: client ${CW}x${CH} at ($CX, $CY)"
keys F5
wait_exit "F5 (second run)"
# A place off every monitor now (one unplugged), or one no window has: the
# first-time place on the primary monitor.
OPT="$USERDIR/AppData/Roaming/Korvo/Korvo.Opt"
grep -q '^window=' "$OPT" 2>/dev/null || fail "no window= line in ${OPT#"$C"/}: $(cat "$OPT" 2>&1)"
# Left fullscreen, it starts fullscreen; --window outranks that.
sed -i 's/^window=\(.*\)$/window=\1,fullscreen/' "$OPT"
start_game "$INSTDIR"
geometry
[ "$CW $CH" = "1920 1080" ] || fail "left fullscreen, the next run opens at ${CW}x$CH"
keys F5
wait_exit "F5 (fullscreen kept)"
start_game "$INSTDIR" --window
geometry
[ "$CX $CY $CW $CH" = "$MOVED" ] || fail "--window: the window opens at $CX $CY ${CW}x$CH, not at $MOVED"
keys F5
wait_exit "F5 (--window)"
echo "ok: left fullscreen, the next run starts fullscreen; with --window in the window where it was"
for place in "-5000,-3000,1296,999" "3000,200,1296,999,maximised" "10,10,50,50" "junk"; do
    sed -i "s/^window=.*/window=$place/" "$OPT"
    start_game "$INSTDIR"
    geometry
    [ "$CX $CY $CW $CH" = "$FIRST" ] || fail "with window=$place the window opens at $CX $CY ${CW}x$CH, not at $FIRST"
    keys F5
    wait_exit "F5 (window=$place)"
done
echo "ok: a place off every monitor, or no window's, gives the first place again ($FIRST)"
KEPT=$(cd "$USERDIR/AppData/Roaming/Korvo" && ls -A | tr '\n' ' ')

# ---- uninstalled: everything but the player's files ----
uninstall "uninstall /S" "$INSTDIR"
[ -e "$INSTDIR" ] && fail "after uninstalling, ${INSTDIR#"$C"/} holds: $(ls -A "$INSTDIR")"
[ -e "$LNK" ] && fail "after uninstalling, the shortcut is still there"
reg_entry HKCU && fail "after uninstalling, the uninstall entry is still there"
[ "$(od -An -tx1 "$CFG" 2>/dev/null | tr -d ' ')" = 0a00 ] || fail "uninstalling took the settings"
[ "$(cd "$USERDIR/AppData/Roaming/Korvo" && ls -A | tr '\n' ' ')" = "$KEPT" ] || fail "uninstalling took some of: $KEPT"
echo "ok: uninstalled: the program, its shortcut and its entry are gone; the player's $KEPT stay"

# ---- into a folder the player chose: still installed ----
wine "$SETUP" /S '/D=C:\Games\Korvo'; code=$?
wineserver -w
[ "$code" = 0 ] || fail "setup /S /D=: exit code $code"
OWNDIR="$C/Games/Korvo"
check_installed "setup /S /D=C:\Games\Korvo" HKCU "$OWNDIR" "$LNK"
start_game "$OWNDIR"
park_pointer
expect_screen 20 "the game installed into C:\Games\Korvo" "100 8 1" "70 80 9"
keys F3
for _ in $(seq 50); do [ "$(od -An -tx1 "$CFG" 2>/dev/null | tr -d ' ')" = 0a01 ] && break; sleep 0.1; done
[ "$(od -An -tx1 "$CFG" 2>/dev/null | tr -d ' ')" = 0a01 ] || fail "installed into C:\Games: F3 did not write ${CFG#"$C"/}"
keys F5
wait_exit "F5 (installed into C:\Games\Korvo)"
[ -e "$OWNDIR/Korvo.Cfg" ] && fail "installed into C:\Games: Korvo.Cfg beside the exe"
uninstall "uninstall /S (C:\Games\Korvo)" "$OWNDIR"
[ -e "$OWNDIR" ] && fail "after uninstalling, ${OWNDIR#"$C"/} holds: $(ls -A "$OWNDIR")"
echo "ok: installed into a folder of the player's choice, it keeps the settings in %APPDATA%\Korvo too; uninstalled, nothing is left there"

# ---- for every user ----
wine "$SETUP" /AllUsers /S; code=$?
wineserver -w
[ "$code" = 0 ] || fail "setup /AllUsers /S: exit code $code"
ALLDIR="$C/Program Files/Korvo"
ALLLNK="$C/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvo.lnk"
check_installed "setup /AllUsers /S" HKLM "$ALLDIR" "$ALLLNK"
case "$(reg_value HKLM UninstallString)" in *"/AllUsers") ;; *) fail "the entry's uninstaller does not say /AllUsers" ;; esac
uninstall "uninstall /AllUsers /S" "$ALLDIR" /AllUsers
[ -e "$ALLDIR" ] || [ -e "$ALLLNK" ] && fail "after uninstalling for all users, files are left"
reg_entry HKLM && fail "after uninstalling for all users, the entry is left"
echo "ok: for every user: Program Files, the common Start menu, HKLM; uninstalled again"

echo "wine_install: all checks passed"
