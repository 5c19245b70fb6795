#!/usr/bin/env bash
# The key click and the hit cue as the sound device receives them: the real
# window host with SDL's disk audio driver, under Xvfb.
#
#   tests/cue_sound.sh path/to/korvo_cue_capture
set -u
EXE=$(readlink -f "${1:?usage: cue_sound.sh path/to/korvo_cue_capture}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/cues.raw" "$EXE" "$WORK/cues.raw" 2>/dev/null
