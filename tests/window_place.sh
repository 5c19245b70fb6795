#!/usr/bin/env bash
# The Linux window on a 1920 x 1080 screen (Xvfb, no window manager): it
# opens at the largest 4:3 size that leaves room for a frame and panels
# (1352 x 1014); the game's pointer leaves the picture when the system's
# leaves the window and comes back where it comes back; moved, the window
# opens again where it was left, and at the first place when that is off
# every display. On a laptop's 1366 x 768 screen it opens at 936 x 702,
# inside the screen, the game's picture filling it.
#
#   tests/window_place.sh path/to/korvo
set -u
fail() {
    echo "FAIL: $*"
    [ -n "${ERR:-}" ] && [ -f "$ERR" ] && { echo "--- stderr ---"; tail -n 15 "$ERR"; }
    [ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null
    exit 1
}
EXE=$(readlink -f "${1:?usage: window_place.sh path/to/korvo}")
[ -x "$EXE" ] || fail "no program $EXE"

if [ -z "${KORVO_IN_XVFB:-}" ]; then
    for t in xvfb-run xdotool xwininfo import convert; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
    done
    for screen in 1920x1080 1366x768; do
        for attempt in 1 2 3 0; do
            [ "$attempt" = 0 ] && exit 1
            out=$(xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp -noreset" \
                  env KORVO_IN_XVFB=1 KORVO_SCREEN="$screen" bash "$0" "$EXE" 2>&1)
            rc=$?
            printf '%s\n' "$out"
            [ "$rc" = 0 ] && break
            case "$out" in *"ok: "*|*"FAIL:"*) exit "$rc" ;; esac
            echo "(the X server did not start; trying again)"
            sleep 1
        done
    done
    exit 0
fi

WORK=$(mktemp -d)
trap '[ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null; [ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/korvo"
RUN=0
start_game() {
    RUN=$((RUN + 1))
    ERR="$WORK/stderr-$RUN.txt"
    (cd "$WORK" && exec env KORVO_TRACE=1 SDL_AUDIODRIVER=dummy ./korvo 2> "$ERR" < /dev/null > /dev/null) &
    KPID=$!
    WIN=""
    for _ in $(seq 100); do
        WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$WIN" ] && grep -q 'korvo-trace first-idle' "$ERR" && break
        kill -0 "$KPID" 2>/dev/null || fail "run $RUN: the program ended before its window appeared"
        sleep 0.1
    done
    [ -n "$WIN" ] || fail "run $RUN: no window titled Korvo"
    read -r WX WY W H < <(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
}
# Screen pixel (x, y) of the 640 x 350 picture -> root window pixel.
root_xy() {
    awk -v X="$WX" -v Y="$WY" -v W="$W" -v H="$H" -v x="$1" -v y="$2" 'BEGIN {
        if (W * 3 >= H * 4) { dh = H; dw = int(H * 4 / 3) } else { dw = W; dh = int(W * 3 / 4) }
        printf "%d %d\n", X + int((W - dw) / 2) + (x + 0.5) * dw / 640, Y + int((H - dh) / 2) + (y + 0.5) * dh / 350 }'
}
# Dark pixels in the picture's square around screen pixel (x, y), where
# the start screen is white: the game's hand, when it is there.
ink_near() {
    local x0 y0 x1 y1
    read -r x0 y0 < <(root_xy $(($1 - 12)) $(($2 - 12)))
    read -r x1 y1 < <(root_xy $(($1 + 20)) $(($2 + 20)))
    import -window root "$WORK/shot.png" 2>/dev/null
    convert "$WORK/shot.png" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage -colorspace gray -threshold 80% \
        -negate -format "%[fx:int(mean*w*h+0.5)]" info:
}
wait_ink() {
    local n
    for _ in $(seq 50); do
        n=$(ink_near "$2" "$3")
        if [ "$4" = present ] && [ "$n" -gt 20 ]; then echo "ok: $1 ($n dark pixels)"; return 0; fi
        if [ "$4" = gone ] && [ "$n" = 0 ]; then echo "ok: $1"; return 0; fi
        sleep 0.1
    done
    fail "$1: $n dark pixels near ($2, $3)"
}
wait_exit() {
    local code=""
    for _ in $(seq 100); do
        if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
        sleep 0.1
    done
    [ "$code" = 0 ] || fail "$1: exit code '${code:-still running}'"
    KPID=""
}

start_game
if [ "$KORVO_SCREEN" = 1366x768 ]; then
    [ "$W" = 936 ] && [ "$H" = 702 ] || fail "first window on 1366x768: ${W}x${H}, want 936x702"
    [ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + W)) -le 1366 ] && [ $((WY + H)) -le 768 ] ||
        fail "the first window on 1366x768 does not fit: ${W}x${H} at ($WX, $WY)"
    # The picture fills the window: the title bar's blue at its corners.
    for _ in $(seq 20); do
        import -window root "$WORK/shot.png" 2>/dev/null
        c=""
        for p in "100 8" "550 8"; do
            read -r x y < <(root_xy $p)
            c="$c$(convert "$WORK/shot.png" -format "%[fx:int(255*p{$x,$y}.r)],%[fx:int(255*p{$x,$y}.b)] " info:)"
        done
        [ "$c" = "0,170 0,170 " ] && break
        sleep 0.2
    done
    [ "$c" = "0,170 0,170 " ] || fail "on 1366x768 the picture's title bar is '$c', not blue"
    [ -n "${KORVO_SHOTS:-}" ] && cp "$WORK/shot.png" "$KORVO_SHOTS/linux-window-1366x768.png"
    echo "ok: the first window on a 1366x768 screen: ${W}x${H} at ($WX, $WY), $((W * 100 / 1366)) % of its width, the picture filling it"
    xdotool key --window "$WIN" F5
    wait_exit "F5"
    echo "window_place: 1366x768 checks passed"
    exit 0
fi
[ "$W" = 1352 ] && [ "$H" = 1014 ] || fail "first window on 1920x1080: ${W}x${H}, want 1352x1014"
echo "ok: the first window on a 1920x1080 screen: ${W}x${H} at ($WX, $WY)"
FIRST="$WX $WY $W $H"

read -r hx hy < <(root_xy 320 100)
xdotool mousemove "$hx" "$hy"
wait_ink "the game's hand follows the system's pointer over the picture" 320 100 present
# One jump off the window: the game hears of no move at the edge.
xdotool mousemove 1910 1070
wait_ink "the system's pointer left the window: the game's hand is gone from the picture" 320 100 gone
grep -q 'korvo-trace pointer left' "$ERR" || fail "the window never heard that the pointer left"
read -r hx hy < <(root_xy 320 250)
xdotool mousemove "$hx" "$hy"
wait_ink "the pointer came back: the hand is drawn where it came back" 320 250 present
[ "$(ink_near 320 100)" = 0 ] || fail "the hand is still drawn where the pointer left"

xdotool windowmove "$WIN" 200 50
for _ in $(seq 50); do
    read -r WX WY < <(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    [ "$WX $WY" = "200 50" ] && break
    sleep 0.1
done
MOVED="$WX $WY $W $H"
sleep 0.3
xdotool key --window "$WIN" F5
wait_exit "F5"
start_game
[ "$WX $WY $W $H" = "$MOVED" ] || fail "the second run opens at $WX $WY ${W}x$H, not where the first was left ($MOVED)"
echo "ok: the second run opens where the first was left: ${W}x${H} at ($WX, $WY)"
xdotool key --window "$WIN" F5
wait_exit "F5 (second run)"
# A place off every display now, or one no window has: the first place.
grep -q '^window=' "$WORK/Korvo.Opt" 2>/dev/null || fail "no window= line in Korvo.Opt: $(cat "$WORK/Korvo.Opt" 2>&1)"
for place in "-5000,-3000,1280,960" "2500,100,1280,960" "10,10,50,50" "junk"; do
    sed -i "s/^window=.*/window=$place/" "$WORK/Korvo.Opt"
    start_game
    [ "$WX $WY $W $H" = "$FIRST" ] || fail "with window=$place the window opens at $WX $WY ${W}x$H, not at $FIRST"
    xdotool key --window "$WIN" F5
    wait_exit "F5 (window=$place)"
done
echo "ok: a place off every display, or no window's, gives the first place again ($FIRST)"
echo "window_place: all checks passed"
