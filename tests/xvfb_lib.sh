# A command under an X server of its own (sourced by the tests that need
# one). xvfb-run -a can lose the race for a display number to another X
# server starting at the same moment; then it fails before the command
# runs, and a second try gets another number. The command itself is never
# run again: once its output shows that it ran (the extended regex XVFB_RAN,
# by default "ok: " or "FAIL:"), its exit code is the answer.
#   in_xvfb COMMAND ARGS...    (COMMAND sees KORVO_IN_XVFB=1)
# XVFB_AS, an array: a command prefix to run xvfb-run itself under (setpriv
# to an ordinary user, env), so that the X server is that user's too.
in_xvfb() {
    local attempt out rc
    for attempt in 1 2 3; do
        out=$(${XVFB_AS[@]+"${XVFB_AS[@]}"} xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
              env KORVO_IN_XVFB=1 "$@" 2>&1)
        rc=$?
        printf '%s\n' "$out"
        [ "$rc" = 0 ] && return 0
        printf '%s\n' "$out" | grep -qE "${XVFB_RAN:-ok: |FAIL:}" && return "$rc"
        echo "(the X server did not start; trying again)"
        sleep 1
    done
    return 1
}
