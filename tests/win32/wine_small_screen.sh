#!/usr/bin/env bash
# korvo.exe under Wine on a laptop's 1366 x 768 screen (Xvfb), as an
# ordinary user (root drops to nobody):
#  - the first window is the largest 4:3 size whose frame fits the work
#    area, at least 880 pixels wide, the game's picture filling it;
#  - "korvo --help" started as Explorer starts it (no console) shows its
#    message box on the screen, every option laid out alike: its name at
#    the text's margin, its meaning under it, every line of it indented
#    alike, none broken by the box (read from the box's picture).
# KORVO_SHOTS=DIR keeps the two pictures there.
#
#   tests/win32/wine_small_screen.sh path/to/korvo.exe
set -u

# fail, and the helpers for inside.
WORK=${KORVO_WORK:-}
. "$(dirname "$0")/wine_lib.sh"

# ---- outside: a work folder, an ordinary user, an X server ----
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    EXE=$(readlink -f "${1:?usage: wine_small_screen.sh path/to/korvo.exe}")
    [ -f "$EXE" ] || fail "no $EXE"
    for t in wine xvfb-run xdotool xwininfo import convert python3; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
    done
    WORK=$(mktemp -d /tmp/korvo-small.XXXXXX)
    trap '[ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
    mkdir -p "$WORK/home" "$WORK/game" "$WORK/shots" "$WORK/tests/win32"
    cp "$EXE" "$WORK/game/korvo.exe"
    cp "$0" "$(dirname "$0")/wine_lib.sh" "$WORK/tests/win32/"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$WORK"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    rc=1
    for attempt in 1 2 3; do
        out=$(cd "$WORK" && "${as_user[@]}" env HOME="$WORK/home" USER=nobody LOGNAME=nobody KORVO_IN_XVFB=1 \
              KORVO_WORK="$WORK" xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp -noreset" \
              bash "$WORK/tests/win32/$(basename "$0")" 2>&1)
        rc=$?
        printf '%s\n' "$out"
        case "$out" in *"ok: "*|*"FAIL:"*) break ;; esac
        echo "(the X server did not start; trying again)"
        sleep 1
    done
    [ -n "${KORVO_SHOTS:-}" ] && cp "$WORK"/shots/*.png "$KORVO_SHOTS/" 2>/dev/null
    exit "$rc"
fi

# ---- inside Xvfb, as the player ----
WORK=$KORVO_WORK
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 \
       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap '[ -n "${KPID:-}" ] && kill "$KPID" 2>/dev/null; wineserver -k 2>/dev/null' EXIT
wineboot -i > "$WORK/wineboot.log" 2>&1
wineserver -w
[ -d "$WINEPREFIX/drive_c/windows" ] || fail "wineboot made no prefix: $(tail -n 3 "$WORK/wineboot.log")"
echo "ok: Wine prefix ready ($(wine --version 2>/dev/null))"

# ---- the first window ----
start_game "$WORK/game"
geometry
first_window "the first window on a 1366x768 screen"
[ "$CW" -ge 880 ] || fail "the first window on 1366x768 is only $CW pixels wide"
park_pointer
expect_screen 20 "the picture fills it: title bar, menu bar, both boards" \
    "100 8 1" "550 8 1" "30 25 15" "70 80 9" "90 80 7" "250 260 7" "570 260 7"
cp "$SHOT" "$WORK/shots/wine-window-1366x768.png"
keys F5
wait_exit "F5"

# ---- --help with no console: the message box ----
# (Started as Explorer starts it, through "start": no standard handles.)
(cd "$WORK/game" && exec wine start /wait korvo.exe --help > "$WORK/help.txt" 2>&1) &
HPID=$!
BOX=""
for _ in $(seq 150); do
    BOX=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
    [ -n "$BOX" ] && break
    kill -0 "$HPID" 2>/dev/null || break
    sleep 0.1
done
[ -n "$BOX" ] || fail "korvo --help with no console: no message box"
sleep 1
read -r BX BY BW BH < <(xwininfo -id "$BOX" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
[ "$BX" -ge 0 ] && [ "$BY" -ge 0 ] && [ $((BX + BW)) -le 1366 ] && [ $((BY + BH)) -le 768 ] ||
    fail "the --help box (${BW}x$BH at $BX,$BY) is not all on the 1366x768 screen"
import -window root "$WORK/shots/wine-help-box.png" 2>/dev/null
# The terminal's usage names each option and key at the start of a line:
# the box must show as many, each with its meaning under it.
ITEMS=$(cd "$WORK/game" && wine korvo.exe --help 2>/dev/null | tr -d '\r' | grep -c '^  [^ ]')
convert "$WORK/shots/wine-help-box.png" -crop "${BW}x${BH}+${BX}+${BY}" +repage -depth 8 rgb:"$WORK/box.rgb"
python3 - "$WORK/box.rgb" "$BW" "$BH" "$ITEMS" <<'EOF' || fail "the --help box's layout (picture: $WORK/shots/wine-help-box.png)"
import sys
path, w, h, items = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
px = open(path, "rb").read()
# Text is black: dark and without colour (the icon is coloured).
def ink(x, y):
    r, g, b = px[3 * (y * w + x):3 * (y * w + x) + 3]
    return max(r, g, b) < 80 and max(r, g, b) - min(r, g, b) < 24
bottom = h - 3
rows = []
for y in range(3, bottom):
    xs = [x for x in range(3, w - 3) if ink(x, y)]
    rows.append((y, min(xs) if xs else None))
# Lines: the box sets them at one pitch, the distance most often seen
# between the tops of runs of rows with ink (a dot over an i is a run of
# its own, a few rows above its letter).
tops, prev = [], None
for y, left in rows:
    if left is not None and prev is None:
        tops.append(y)
    prev = left
gaps = [b - a for a, b in zip(tops, tops[1:]) if b - a >= 8]
if not gaps:
    sys.exit("no lines of text in the box")
pitch = max(set(gaps), key=gaps.count)
y0 = tops[0]
cells = {}
for y, left in rows:
    if left is not None:
        k = (y - y0 + 1) // pitch
        cells[k] = min(cells.get(k, left), left)
# [line number, left edge]: a missing number is a blank line. The OK
# button's lines, centred under the text after a blank one, are left out.
lines = [[k, cells[k]] for k in sorted(cells)]
margin = min(l[1] for l in lines)
while len(lines) > 1 and lines[-1][1] - margin > 40:
    lines.pop()
if len(lines) < 2 * items:
    sys.exit(f"only {len(lines)} lines of text in the box, for {items} options and keys")
indents = sorted({l[1] - margin for l in lines})
# Two places a line starts: the margin and one indent (a letter's own
# left side bearing may move it by a pixel).
starts = []
for d in indents:
    if not starts or d - starts[-1] > 2:
        starts.append(d)
print(f"box {w}x{h}: {len(lines)} lines, pitch {pitch}, lines start at {starts} from the margin")
if len(starts) != 2:
    sys.exit(f"lines start at {len(starts)} places from the margin ({starts}), not at the margin and one indent")
kind = ["m" if l[1] - margin <= 2 else "i" for l in lines]
paras, cur = [], [0]
for i in range(1, len(lines)):
    if lines[i][0] - lines[i - 1][0] > 1:
        paras.append(cur)
        cur = []
    cur.append(i)
paras.append(cur)
print("paragraphs:", " | ".join("".join(kind[i] for i in p) for p in paras))
if len(paras) < 4:
    sys.exit(f"{len(paras)} paragraphs, not the usage, what it is, the options and the keys")
# Every paragraph but the sentence saying what the game is: after a
# heading, names at the margin (the usage's "Usage:", then each option and
# key), each with its meaning indented under it. A line the box
# broke leaves a line at the margin with nothing indented under it, or
# (a form of the usage) one name too many.
names = 0
for n, p in enumerate(paras):
    k = [kind[i] for i in p]
    if "i" not in k:
        continue
    while len(k) > 1 and k[0] == "m" and k[1] == "m":
        k.pop(0)
    for j, c in enumerate(k):
        if c == "m":
            if j + 1 >= len(k) or k[j + 1] != "i":
                sys.exit(f"a line at the margin with nothing indented under it (paragraph {n + 1}): "
                         + "".join(kind[i] for i in p))
            names += 1
if names != items + 1:
    sys.exit(f"{names} names with their meanings in the box, for the usage's 1 and {items} options and keys")
print(f"{items} options and keys (and the usage's name), each a name at the margin and its meaning indented under it")
EOF
echo "ok: the --help box fits the 1366x768 screen (${BW}x$BH) and lays out all $ITEMS options and keys alike"
xdotool windowfocus "$BOX" 2>/dev/null
xdotool key --window "$BOX" Return
for _ in $(seq 50); do kill -0 "$HPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HPID" 2>/dev/null && fail "the --help box did not close on Enter"
wait "$HPID"
echo "wine_small_screen: all checks passed"
