#!/usr/bin/env bash
# Link play's figures (tools/bench_link.py) in an X server of its own.
#   tools/bench_link.sh path/to/korvo path/to/korvo_link_peer [seconds per CPU sample, default 10]
set -u
for t in xvfb-run xdotool xwininfo import python3; do
    command -v "$t" >/dev/null || { echo "bench_link: $t is not installed" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 2600x1000x24 -nolisten tcp -noreset" \
    python3 "$(dirname "$0")/bench_link.py" "$@"
