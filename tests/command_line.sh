#!/usr/bin/env bash
# The command line, case by case: what goes to standard output and to
# standard error, the exit code, and whether a window was made at all (every
# window created on the X server is seen through xev on the root window). A
# window manager (openbox) runs, so that --fullscreen can be seen as the
# window manager's fullscreen state and the screen's size.
. "$(dirname "$0")/install_lib.sh"
need xvfb-run; need xdotool; need xprop; need xev; need xwininfo; need openbox

EXE=$KORVO_BUILD_DIR/korvo
[ -x "$EXE" ] || fail "no program at $EXE"
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    in_xvfb bash "$0"
    exit $?
fi

WORK=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; kill ${WMPID:-} ${XEVPID:-} 2>/dev/null' EXIT
# Settings in a folder of their own, beside a copy of the program.
cp "$EXE" "$WORK/korvo"

openbox --sm-disable > "$WORK/openbox.log" 2>&1 &
WMPID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
xev -root -event substructure > "$WORK/xev.txt" 2>&1 &
XEVPID=$!
sleep 0.3
created() { grep -c '^CreateNotify' "$WORK/xev.txt"; }
read -r SW SH < <(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')

USAGE_HEAD="Usage: korvo [--fullscreen | --window]"

# args; exit code; what standard output starts with; what standard error starts with
# ("" = must be empty)
CASES=(
    "--help;0;$USAGE_HEAD;"
    "-h;0;$USAGE_HEAD;"
    "--version;0;korvo $KORVO_VERSION;"
    "--scores;0;Korvo scores of;"
    "--bogus;2;;korvo: unknown option '--bogus'"
    "stray;2;;korvo: unexpected argument 'stray'"
    "--fullscreen --bogus;2;;korvo: unknown option '--bogus'"
    "--window extra;2;;korvo: unexpected argument 'extra'"
)
for c in "${CASES[@]}"; do
    IFS=';' read -r args want_code want_out want_err <<< "$c"
    before=$(created)
    # shellcheck disable=SC2086
    (cd "$WORK" && exec ./korvo $args > "$WORK/out.txt" 2> "$WORK/err.txt" < /dev/null)
    code=$?
    sleep 0.2
    [ "$code" = "$want_code" ] || fail "korvo $args: exit code $code, expected $want_code"
    out=$(cat "$WORK/out.txt") err=$(cat "$WORK/err.txt")
    if [ -z "$want_out" ]; then
        [ -z "$out" ] || fail "korvo $args: standard output should be empty: $out"
    else
        [ "${out#"$want_out"}" != "$out" ] || fail "korvo $args: standard output '$out', expected '$want_out...'"
    fi
    if [ -z "$want_err" ]; then
        [ -z "$err" ] || fail "korvo $args: standard error should be empty: $err"
    else
        [ "${err#"$want_err"}" != "$err" ] || fail "korvo $args: standard error '$err', expected '$want_err...'"
        # A mistake shows the usage, on standard error.
        printf '%s\n' "$err" | grep -qF "$USAGE_HEAD" || fail "korvo $args: no usage on standard error"
    fi
    [ "$(created)" = "$before" ] || fail "korvo $args opened a window"
    [ -e "$WORK/Korvo.Cfg" ] && fail "korvo $args wrote the settings file"
    echo "ok: korvo $args -> exit $code, $( [ -n "$out" ] && echo "usage/version on stdout" || echo "stdout empty"), $( [ -n "$err" ] && echo "message and usage on stderr" || echo "stderr empty"), no window"
done
out=$(cd "$WORK" && ./korvo --version)
[ "$out" = "korvo $KORVO_VERSION" ] || fail "--version prints '$out', not exactly 'korvo $KORVO_VERSION'"
# --scores: the tables of the score file beside the settings, and nothing written.
printf 'Korvo scores 1\n2025-05-01T10:00:00Z\t10\tOriginal\twon\t40\t20\t39\t15\t300\tJan\nbroken\n' > "$WORK/Korvo-Scores.tsv"
before=$(md5sum < "$WORK/Korvo-Scores.tsv")
out=$(cd "$WORK" && ./korvo --scores) || fail "--scores: exit code $?"
for want in "Against Original" "  10      1     1     100%       40   40.0      50%" \
    "2025-05-01 10:00   10  Original     won          40" "1 damaged lines skipped."; do
    grep -qxF -- "$want" <<< "$out" || fail "--scores does not print '$want': $out"
done
[ "$(md5sum < "$WORK/Korvo-Scores.tsv")" = "$before" ] || fail "--scores changed the score file"
rm "$WORK/Korvo-Scores.tsv"
echo "ok: korvo --scores prints the tables of the score file"

# args | fullscreen at the start (1/0). Without either option the window
# opens as the last run left it: here fullscreen, as the run before ended.
WINDOW_CASES=("--fullscreen|1" "--window|0" "--fullscreen --window|0" "--window --fullscreen|1" "|1")
for c in "${WINDOW_CASES[@]}"; do
    IFS='|' read -r args want_full <<< "$c"
    before=$(created)
    # shellcheck disable=SC2086
    (cd "$WORK" && exec ./korvo $args > "$WORK/out.txt" 2> "$WORK/err.txt" < /dev/null) &
    KPID=$!
    WIN=$(find_window "$KPID") || fail "korvo $args: no window (stderr: $(cat "$WORK/err.txt"))"
    [ "$(created)" -gt "$before" ] || fail "korvo $args: xev saw no window made"
    state="" w="" h=""
    for _ in $(seq 50); do
        state=$(xprop -id "$WIN" _NET_WM_STATE 2>/dev/null)
        read -r w h < <(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
        full=0
        case "$state" in *_NET_WM_STATE_FULLSCREEN*) [ "$w $h" = "$SW $SH" ] && full=1 ;; esac
        [ "$full" = "$want_full" ] && break
        sleep 0.1
    done
    [ "$full" = "$want_full" ] || fail "korvo $args: fullscreen $full (state '$state', ${w}x$h of ${SW}x$SH), expected $want_full"
    if [ "$full" = 1 ]; then
        # F11 brings the window back to its own size.
        xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
        xdotool key F11
        for _ in $(seq 50); do
            read -r w h < <(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
            [ "$w" -lt "$SW" ] && break
            sleep 0.1
        done
        [ "$w" -lt "$SW" ] && [ $((w * 3)) = $((h * 4)) ] ||
            fail "korvo $args: after F11 the window is ${w}x$h, not its own 4:3 size"
        xdotool key F11
        sleep 0.3
    fi
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    xdotool key F5
    wait_exit "$KPID"; code=$EXIT_CODE
    [ "$code" = 0 ] || fail "korvo $args: exit code $code after F5"
    [ -z "$(cat "$WORK/out.txt")" ] || fail "korvo $args printed on standard output: $(cat "$WORK/out.txt")"
    echo "ok: korvo ${args:-(no arguments)} -> a window, $( [ "$full" = 1 ] && echo "fullscreen (${SW}x$SH), F11 back to ${w}x$h" || echo "not fullscreen (${w}x$h)"), exit 0 after F5"
done
echo "command_line: all checks passed"
