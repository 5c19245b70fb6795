#!/usr/bin/env bash
# korvo-server's figures beside a minimal relay on Node's ws package, in the
# same run, on loopback: rooms held at once on one core, forward latency
# (median, 99th percentile) of a game's worth of frames per room, memory per
# room (the server's resident size with every room open, less its size
# with none), and the CPU each server spent. Each room sends a frame every
# PACE ms (a brisk game), so the latency is the relay's, not a queue's.
#   tools/bench_relay.sh build/server/korvo-server build/server/korvo_relay_client [ROOMS] [FRAMES] [PACE]
set -eu
SERVER=$1 CLIENT=$2 ROOMS=${3:-4000} FRAMES=${4:-60} PACE=${5:-100}
export RELAY_PACE_MS=$PACE
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
( cd "$WORK" && npm init -y >/dev/null && npm install --no-audit --no-fund --loglevel=error ws >/dev/null ) ||
    { echo "bench_relay: npm could not install ws"; exit 1; }
cp "$(dirname "$0")/bench_relay_ws.js" "$WORK/"

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
cpu() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat"; }
measure() {  # name pid port
    local name=$1 pid=$2 port=$3 before after line
    before=$(rss "$pid")
    taskset -c 1 "$CLIENT" load 127.0.0.1 "$port" "$ROOMS" "$FRAMES" 3 > "$WORK/$name.out" &
    local client=$!
    for _ in $(seq 600); do grep -q '^held' "$WORK/$name.out" && break; sleep 0.1; done
    after=$(rss "$pid")
    wait "$client" || true
    line=$(grep '^rooms' "$WORK/$name.out")
    echo "$name: $line, rss_idle_kb $before, rss_rooms_kb $after, per_room_bytes $(( (after - before) * 1024 / ROOMS )), cpu_s $(cpu "$pid")"
}

# One core for each server, another for the client.
taskset -c 0 "$SERVER" --port 0 2> "$WORK/k.log" &
KPID=$!
taskset -c 0 node "$WORK/bench_relay_ws.js" 2> "$WORK/n.log" &
NPID=$!
for _ in $(seq 100); do grep -q 'port [0-9]' "$WORK/k.log" && grep -q 'port [0-9]' "$WORK/n.log" && break; sleep 0.05; done
KPORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/k.log" | head -1)
NPORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/n.log" | head -1)
K=$(measure korvo-server "$KPID" "$KPORT")
N=$(measure node-ws "$NPID" "$NPORT")
echo "$K"; echo "$N"
field() { sed -n "s/.*$1 \([0-9.]*\).*/\1/p" <<< "$2"; }
awk -v km="$(field median_us "$K")" -v nm="$(field median_us "$N")" -v kp="$(field p99_us "$K")" -v np="$(field p99_us "$N")" \
    -v kr="$(field per_room_bytes "$K")" -v nr="$(field per_room_bytes "$N")" -v kc="$(field cpu_s "$K")" -v nc="$(field cpu_s "$N")" \
    'BEGIN { printf "ratio (node-ws / korvo-server): median latency %.2f, p99 %.2f, memory per room %.2f, cpu %.2f\n", nm/km, np/kp, nr/kr, nc/kc }'
