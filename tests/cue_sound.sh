#!/usr/bin/env bash
# The key click and the hit cue as the sound device receives them: the real
# window host with SDL's disk audio driver, under Xvfb.
#
#   tests/cue_sound.sh path/to/korvo_cue_capture
set -u
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
EXE=$(readlink -f "${1:?usage: cue_sound.sh path/to/korvo_cue_capture}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A second try when the X server did not start (xvfb-run -a can lose the
# race for a display number); the measurement itself is not retried.
for attempt in 1 2 3; do
    out=$(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
        env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/cues.raw" "$EXE" "$WORK/cues.raw" 2>/dev/null)
    rc=$?
    printf '%s\n' "$out"
    case "$out" in *"format "*) exit "$rc" ;; esac
    sleep 1
done
exit 1
