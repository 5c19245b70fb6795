#!/usr/bin/env bash
# The real window program against the sound systems Linux desktops run,
# started here headless, with a null sink each, in a private runtime folder:
#
#   pulseaudio  PulseAudio; SDL's pulseaudio driver, and alsa through the
#               Pulse plugin
#   pipewire    PipeWire with WirePlumber and pipewire-pulse on a private
#               session bus; SDL's pipewire, pulseaudio and alsa drivers
#   plain       no server: SDL's dummy and disk drivers, no device at all,
#               and ALSA's null PCM, which never waits
#
# For each driver the game, under its own Xvfb and driven with xdotool, must
# end with exit code 0 on F5, on Exit from the keyboard menu and on the
# window's close button (WM_DELETE_WINDOW), without a sanitizer report when
# it is a sanitizer build. Against a server every key click is recorded from
# the sink's monitor as 1000 Hz for 5 ms, none missing, also when the game
# starts before any other client of the server (the recorder comes later),
# and korvo_cue_capture's hit cue lasts 1081 ms within 2 %.
#
# Whatever happens, what was started is stopped by its process id; the
# machine's ALSA setup is not touched (a private ALSA_CONFIG_PATH).
#
#   tests/sound_servers.sh pulseaudio|pipewire|plain path/to/korvo path/to/korvo_cue_capture
set -u

#
# The same servers for a benchmark, which runs inside them (DISPLAY,
# PULSE_SERVER and SOUND_SERVER_PIDS set), everything stopped afterwards:
#
#   tests/sound_servers.sh pulseaudio|pipewire|plain --with COMMAND...
GROUP=${1:?usage: sound_servers.sh pulseaudio|pipewire|plain korvo korvo_cue_capture}
WITH=()
if [ "${2:-}" = --with ]; then
    WITH=("${@:3}")
    EXE=/dev/null CUE=/dev/null
else
    EXE=$(readlink -f "${2:?korvo}")
    CUE=$(readlink -f "${3:?korvo_cue_capture}")
fi
HERE=$(cd "$(dirname "$0")" && pwd)
SKIP=77

need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed"; exit $SKIP; }; }
need Xvfb; need xdotool; need python3
case "$GROUP" in
    pulseaudio) need pulseaudio; need parec; need pactl ;;
    pipewire) need pipewire; need wireplumber; need pipewire-pulse; need pw-cli; need dbus-daemon; need parec; need pactl ;;
    plain) ;;
    *) echo "unknown group $GROUP"; exit 2 ;;
esac

WORK=$(mktemp -d /tmp/korvo-sound.XXXXXX)
PIDS=()
cleanup() {
    local p
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        p=${PIDS[i]}
        kill "$p" 2>/dev/null
    done
    for p in "${PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    [ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
ok() { echo "ok: $*"; }

# The sanitizer build: memory errors fail, leaks inside the libraries it
# uses are suppressed by name.
SAN=0
if grep -q __asan_init "$EXE" 2>/dev/null; then
    SAN=1
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=66${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

export XDG_RUNTIME_DIR="$WORK/rt" HOME="$WORK/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$WORK/game"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PIPEWIRE_REMOTE AUDIODEV SDL_AUDIODRIVER
[ ${#WITH[@]} = 0 ] && cp "$EXE" "$WORK/game/korvo"

# ---- the X server ----
# -noreset: otherwise the server resets whenever its last client leaves, and
# the next game, started right after the last one ended, can find no display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$WORK/display" 2> "$WORK/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$WORK/display")"

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
    local n=$(( $1 * 20 )); shift
    for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    return 1
}

# ---- the sound server ----
SINK=korvo_sink
SERVER_PIDS=""
case "$GROUP" in
pulseaudio)
    cat > "$WORK/default.pa" <<EOF
load-module module-null-sink sink_name=$SINK rate=48000
load-module module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1
set-default-sink $SINK
EOF
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no --realtime=no \
        -F "$WORK/default.pa" --log-target=stderr > "$WORK/server.log" 2>&1 &
    PIDS+=($!)
    SERVER_PIDS="$!"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
    wait_for 10 pactl info || { echo "FAIL: PulseAudio did not start"; tail "$WORK/server.log"; exit 1; }
    DRIVERS="pulseaudio alsa"
    ;;
pipewire)
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$WORK/bus" > "$WORK/dbus.log" 2>&1 &
    PIDS+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
    wait_for 5 test -S "$WORK/bus" || { echo "FAIL: no session bus"; exit 1; }
    pipewire > "$WORK/server.log" 2>&1 &
    PIDS+=($!)
    SERVER_PIDS="$!"
    wait_for 5 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { echo "FAIL: PipeWire did not start"; tail "$WORK/server.log"; exit 1; }
    wireplumber > "$WORK/wireplumber.log" 2>&1 &
    PIDS+=($!)
    SERVER_PIDS="$SERVER_PIDS $!"
    pipewire-pulse > "$WORK/pipewire-pulse.log" 2>&1 &
    PIDS+=($!)
    SERVER_PIDS="$SERVER_PIDS $!"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    wait_for 10 pactl info || { echo "FAIL: pipewire-pulse did not start"; tail "$WORK/pipewire-pulse.log"; exit 1; }
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$SINK media.class=Audio/Sink object.linger=true audio.position=[FL FR] }" > /dev/null
    wait_for 10 sh -c "pactl info | grep -q 'Default Sink: $SINK'" ||
        { echo "FAIL: the null sink did not become the default"; pactl list short sinks; exit 1; }
    DRIVERS="pipewire pulseaudio alsa"
    ;;
plain)
    DRIVERS="dummy disk none alsa-null"
    ;;
esac
# ALSA through the Pulse plugin, for this test's programs only.
cat > "$WORK/asound.conf" <<'EOF'
</usr/share/alsa/alsa.conf>
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF

# The environment that selects a driver.
driver_env() {
    case "$1" in
        alsa) echo "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=$WORK/asound.conf" ;;
        alsa-null) echo "SDL_AUDIODRIVER=alsa AUDIODEV=null" ;;
        disk) echo "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$WORK/disk.raw" ;;
        none) echo "SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:$WORK/no-server" ;;
        *) echo "SDL_AUDIODRIVER=$1" ;;
    esac
}

REC_PID=""
record_start() {
    parec -d "$SINK.monitor" --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 > "$WORK/rec.raw" &
    REC_PID=$!
    PIDS+=($REC_PID)
}
record_stop() {
    sleep 0.3
    kill "$REC_PID" 2>/dev/null
    wait "$REC_PID" 2>/dev/null
    REC_PID=""
}

KPID=""
game_start() {  # game_start NAME DRIVER
    printf '\x0a\x01' > "$WORK/game/Korvo.Cfg"   # board size 10, sound on
    # shellcheck disable=SC2046
    (cd "$WORK/game" && exec env $(driver_env "$2") KORVO_TRACE=1 ./korvo 2> "$WORK/$1.err" < /dev/null) &
    KPID=$!
    PIDS+=($KPID)
    WIN=""
    for _ in $(seq 200); do
        WIN=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$WIN" ] && break
        kill -0 "$KPID" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$WIN" ] || return 1
    xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
    # The game has drawn its first screen and waits for the player.
    wait_for 10 grep -q 'korvo-trace first-idle' "$WORK/$1.err"
}

# game_end NAME LABEL: the program ends with code 0 and no sanitizer report.
game_end() {
    local code="" err="$WORK/$1.err"
    for _ in $(seq 200); do
        if ! kill -0 "$KPID" 2>/dev/null; then wait "$KPID"; code=$?; break; fi
        sleep 0.05
    done
    if [ -z "$code" ]; then fail "$2: the program did not end"; kill "$KPID" 2>/dev/null; return 1; fi
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer' "$err"; then
        fail "$2: sanitizer report"; grep -v korvo-trace "$err" | head -n 60; return 1
    fi
    [ "$code" = 0 ] || { fail "$2: exit code $code, expected 0"; grep -v 'korvo-trace present' "$err" | tail -n 15; return 1; }
    ok "$2: exit code 0"
}

KEYS=0
keys() { xdotool key --delay 90 "$@"; KEYS=$((KEYS + $#)); }

close_window() {
    python3 "$HERE/close_window.py" "$1"
}

# A game: the fleet placed by keys, a few keys typed in the shot entry, F5.
# With a recorder every one of those keys must click. `late`: the recorder
# (the server's only other client) starts after the game.
play_game() {  # play_game DRIVER [late]
    local d=$1 late=${2:-} name="game-$1${2:+-late}" label="$1: F5 after a game${2:+ (game started first)}"
    local recording=0
    [ "$GROUP" != plain ] && recording=1
    if [ "$recording" = 1 ] && [ -z "$late" ]; then record_start; sleep 2.5; fi
    game_start "$name" "$d" || { fail "$label: no window"; tail -n 5 "$WORK/$name.err"; return; }
    if [ "$recording" = 1 ] && [ -n "$late" ]; then sleep 1; record_start; sleep 0.5; fi
    KEYS=0
    keys Return
    keys Right Right Right Return
    keys Right Right Right Right Right Right Return
    keys Down Down Down Return
    keys Down Down Down Right Right Right Right Return
    # A server that started slowly may have missed the placement's first
    # cues (they are dropped, not played late); the shot entry, after a
    # pause, must be heard whole and on time.
    local quiet=""
    if [ -n "$late" ]; then sleep 1.5; KEYS=0; quiet=1000; else sleep 0.3; fi
    keys a 1 BackSpace BackSpace b 2 BackSpace BackSpace
    sleep 0.2
    keys F5
    game_end "$name" "$label"
    case "$d" in
    alsa-null)
        grep -q 'korvo-trace audio device alsa runs faster than real time' "$WORK/$name.err" &&
            ok "alsa-null: the device that never waits is let go" ||
            fail "alsa-null: the device that never waits was kept" ;;
    none)
        grep -q 'korvo-trace audio none' "$WORK/$name.err" && ok "none: no sound device, silent" ||
            fail "none: a sound device was opened" ;;
    esac
    if [ "$recording" = 1 ]; then
        record_stop
        out=$("$CUE" --clicks "$KEYS" "$WORK/rec.raw" 48000 1 $quiet)
        if [ $? = 0 ]; then ok "$d: $(printf '%s' "$out" | tail -n 1)${late:+ (game started first)}"
        else fail "$d${late:+ (game started first)}: $(printf '%s' "$out" | tail -n 1)"; printf '%s\n' "$out" | head -n 40
             grep -E 'korvo-trace (audio|keystroke)' "$WORK/$name.err" | head -n 80; fi
    fi
}

menu_exit() {  # the keyboard menu: F10, along to Exit, Enter
    local name="menu-$1"
    game_start "$name" "$1" || { fail "$1: menu exit: no window"; return; }
    keys Right Return
    keys F10 Right Right Right Right Return
    game_end "$name" "$1: Exit from the keyboard menu"
}

close_button() {  # the close button, once while the device rests, once just after a key
    local name="close-$1"
    game_start "$name" "$1" || { fail "$1: close button: no window"; return; }
    sleep 1.4
    keys Right
    close_window "$WIN" || fail "$1: could not send WM_DELETE_WINDOW"
    game_end "$name" "$1: the close button"
}

hit_cue() {
    local name="cue-$1"
    record_start
    sleep 2.5
    # shellcheck disable=SC2046
    (cd "$WORK/game" && exec env $(driver_env "$1") "$CUE" --play > "$WORK/$name.out" 2> "$WORK/$name.err")
    local rc=$?
    record_stop
    [ "$rc" = 0 ] || { fail "$1: korvo_cue_capture --play ended with $rc"; tail -n 20 "$WORK/$name.err"; return; }
    out=$("$CUE" --check "$WORK/rec.raw" 48000 1)
    if [ $? = 0 ]; then ok "$1: $(printf '%s' "$out" | grep 'hit cue')"
    else fail "$1: cues"; printf '%s\n' "$out"; fi
}

if [ ${#WITH[@]} != 0 ]; then
    export SOUND_SERVER_PIDS="$SERVER_PIDS" SOUND_ALSA_CONFIG="$WORK/asound.conf"
    [ "$GROUP" != plain ] && export SOUND_SINK="$SINK"
    "${WITH[@]}"
    exit $?
fi

# SOUND_DRIVERS="alsa" tries only those (when looking into one).
DRIVERS=${SOUND_DRIVERS:-$DRIVERS}
echo "sound systems: $GROUP ($( [ $SAN = 1 ] && echo sanitizer build || echo normal build)), drivers: $DRIVERS"
for d in $DRIVERS; do
    play_game "$d"
    [ "$GROUP" != plain ] && play_game "$d" late
    menu_exit "$d"
    close_button "$d"
    [ "$GROUP" != plain ] && hit_cue "$d"
done
[ "$FAILED" = 0 ] && echo "sound_servers $GROUP: all checks passed"
exit "$FAILED"
