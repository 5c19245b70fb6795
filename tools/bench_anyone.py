#!/usr/bin/env python3
"""The relay's figure for games open to anyone: from asking for anyone
(korvo_link_peer relay-anyone started, as a player presses "Play anyone")
to paired, with an open game waiting at korvo-server on the loopback. The
program's start and its WebSocket to the relay are in the time, as a
player's press has them.
usage: bench_anyone.py korvo-server korvo_link_peer [pairs, default 9]"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
import harness  # noqa: E402
from peer import Peer  # noqa: E402

SERVER, PEER = (os.path.abspath(p) for p in sys.argv[1:3])
PAIRS = int(sys.argv[3]) if len(sys.argv) > 3 else 7  # one address: 8 rooms, 10 asks a minute

server, port = harness.start_server(SERVER)
relay = harness.relay_url("127.0.0.1", port)
times, peers = [], []
try:
    for _ in range(PAIRS):
        host = Peer([PEER, "relay-open", relay], "open")
        peers.append(host)
        host.expect("waiting")
        t0 = time.monotonic()
        joiner = Peer([PEER, "relay-anyone", relay], "anyone")
        peers.append(joiner)
        joiner.expect("connected")
        times.append(1000 * (time.monotonic() - t0))
        host.expect("connected")
        for p in (joiner, host):
            p.end()
        peers.clear()
finally:
    for p in peers:
        if p.proc.poll() is None:
            p.proc.kill()
    server.kill()
    server.wait()
times.sort()
print(f"{'Play anyone -> paired, an open game waiting (%d)' % len(times):58s} "
      f"median {times[len(times) // 2]:.1f} ms, worst {times[-1]:.1f} ms")
