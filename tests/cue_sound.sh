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
# The measurement has run once it has told the format.
. "$(dirname "$0")/xvfb_lib.sh"
XVFB_RAN='format '
in_xvfb env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/cues.raw" "$EXE" "$WORK/cues.raw"
