# Shared by the tests of the installed game (sourced). The environment comes
# from CTest: KORVO_SOURCE_DIR, KORVO_BUILD_DIR, KORVO_VERSION,
# KORVO_RELEASE_DATE, KORVO_APP_ID, KORVO_PREFIX, KORVO_BINDIR,
# KORVO_DATADIR, KORVO_MANDIR.
set -u
: "${KORVO_SOURCE_DIR:?}" "${KORVO_BUILD_DIR:?}" "${KORVO_VERSION:?}" "${KORVO_APP_ID:?}"

fail() {
    echo "FAIL: $*"
    [ -n "${KEEP_WORK:-}" ] && echo "kept: ${WORK:-}"
    exit 1
}
need() { command -v "$1" >/dev/null || fail "$1 is not installed (make test installs it)"; }

# Every file an install puts under PREFIX, sorted, as paths below the root:
#   expected_files PREFIX BINDIR DATADIR MANDIR LIBDIR
expected_files() {
    local p=${1#/} bin=$2 data=$3 man=$4 lib=$5 id=$KORVO_APP_ID size
    {
        echo "$p/$bin/korvo"
        # Link play, loaded when the player first links.
        echo "$p/$lib/korvo/korvo-link.so"
        echo "$p/$data/applications/$id.desktop"
        echo "$p/$data/metainfo/$id.metainfo.xml"
        echo "$p/$man/man6/korvo.6"
        echo "$p/$data/icons/hicolor/scalable/apps/$id.svg"
        for size in 16 32 48 64 128 256; do
            echo "$p/$data/icons/hicolor/${size}x${size}/apps/$id.png"
        done
    } | sed 's|//*|/|g' | LC_ALL=C sort
}

# The relay server's files, where Boost was there to build it.
#   expected_server_files PREFIX BINDIR MANDIR UNITDIR
expected_server_files() {
    local p=${1#/}
    {
        echo "$p/$2/korvo-server"
        echo "$p/$3/man8/korvo-server.8"
        echo "$4/korvo-server.service"
    } | sed 's|^/||; s|//*|/|g' | LC_ALL=C sort
}

# Files and links below a folder, as paths relative to it, sorted.
files_below() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }

# in_xvfb: a command under an X server of its own.
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.sh"

# The X server's cookie where an ordinary user can read it.
share_xauth() {
    local to=$1 user=$2
    if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then cp "$XAUTHORITY" "$to"; else : > "$to"; fi
    chown "$user" "$to"
    chmod 600 "$to"
}

# The window titled Korvo, waited for while process $1 runs.
find_window() {
    local pid=$1 win="" _
    for _ in $(seq 100); do
        win=$(xdotool search --name '^Korvo$' 2>/dev/null | head -n 1)
        [ -n "$win" ] && { echo "$win"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s for process $1 (a child of this shell) to end; sets
# EXIT_CODE to its exit code, or "timeout".
wait_exit() {
    local pid=$1 _
    EXIT_CODE=timeout
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; EXIT_CODE=$?; return 0; fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
}
