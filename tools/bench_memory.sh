#!/usr/bin/env bash
# The window's resident memory (VmRSS) 3 s after it starts, waiting at the
# start screen (the median of 5 starts under Xvfb), and how many shared
# objects it has mapped then. Link play's korvo-link.so travels with the
# program, as installed.
#
#   tools/bench_memory.sh path/to/korvo
set -u
EXE=$(readlink -f "${1:?usage: bench_memory.sh path/to/korvo}")
if [ -z "${KORVO_IN_XVFB:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" env KORVO_IN_XVFB=1 bash "$0" "$EXE"
fi
WORK=$(mktemp -d)
trap 'kill "${KPID:-}" 2>/dev/null; rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/korvo"
[ -f "$(dirname "$EXE")/korvo-link.so" ] && cp "$(dirname "$EXE")/korvo-link.so" "$WORK/"
printf '\x0a\x01' > "$WORK/Korvo.Cfg"
rss=() maps=()
for _ in 1 2 3 4 5; do
    (cd "$WORK" && exec ./korvo < /dev/null 2> /dev/null) &
    KPID=$!
    sleep 3
    rss+=($(awk '/VmRSS/ { print $2 }' /proc/"$KPID"/status))
    maps+=($(awk '$6 ~ /\.so/ { print $6 }' /proc/"$KPID"/maps | sort -u | wc -l))
    kill "$KPID"; wait "$KPID" 2>/dev/null; KPID=""
    sleep 0.5
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
echo "window's VmRSS 3 s after start: median $(median "${rss[@]}") kB (${rss[*]}); shared objects mapped: ${maps[*]}"
echo "figure window.rss $(awk -v k="$(median "${rss[@]}")" 'BEGIN { printf "%.1f", k / 1024 }') MB"
echo "figure window.shared_objects $(median "${maps[@]}") objects"
