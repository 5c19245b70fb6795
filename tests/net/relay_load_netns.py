#!/usr/bin/env python3
"""korvo-server under load from network namespaces of the test's own
(netns.py): the server in host a, the players in hosts b and c, each pair
from an address of its own (b's from 198.18.x.y, c's from 198.19.x.y: whole
ranges routed to the host's loopback, so that no address is shared and the
per-address limits see players, not one machine). ROOMS rooms from each
host, every pair exchanging a game's worth of frames in turn, each frame
compared byte for byte on arrival; afterwards the server's /metrics count
exactly those pairs and frames, no connection is left open, every room
still waits for its two (a room where a game was played is kept a while
for players whose network dropped) and nothing was refused. Bounded: a fixed count, each client given a time limit.
usage: relay_load_netns.py korvo-server korvo_relay_client [ROOMS FRAMES]   (77: a tool or root is missing)"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import netns  # noqa: E402
from harness import check  # noqa: E402

SERVER, CLIENT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ROOMS, FRAMES = (int(a) for a in sys.argv[3:5]) if len(sys.argv) == 5 else (1000, 60)
CLIENTS = {"b": "198.18", "c": "198.19"}  # host -> the first half of its players' addresses

need = netns.missing()
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)


def metrics(net):
    out = subprocess.run(net.prefix("b") + ["python3", "-c", f"""
import http.client
c = http.client.HTTPConnection("{netns.A_ADDR}", {port}, timeout=10)
c.request("GET", "/metrics")
print(c.getresponse().read().decode())"""], stdout=subprocess.PIPE, text=True, check=True).stdout
    m = {}
    for line in out.splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            m[name] = float(value)
    return m


with netns.TestNet(hosts="abc") as net:
    for h, first in CLIENTS.items():
        net.ip(h, "route", "add", "local", first + ".0.0/16", "dev", "lo")
        net.ip("a", "route", "add", first + ".0.0/16", "via", netns.ADDR[h])
    server, port = harness.start_server(SERVER, netns.A_ADDR, prefix=net.prefix("a"))
    try:
        t0 = time.monotonic()
        clients = {h: net.start(h, [CLIENT, "load", netns.A_ADDR, str(port), str(ROOMS), str(FRAMES)],
                                env=dict(os.environ, RELAY_FROM=first), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
                   for h, first in CLIENTS.items()}
        for h, p in clients.items():
            try:
                out, _ = p.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                p.kill()
                raise AssertionError(f"the players in {h} did not finish in 120 s")
            print(f"figure: players in {h}: {out.strip()}", flush=True)
            check(p.returncode == 0 and f"rooms {ROOMS} of {ROOMS}, frames {ROOMS * FRAMES}, failures 0" in out,
                  f"{ROOMS} rooms from {h} ({CLIENTS[h]}.x.y), all {ROOMS * FRAMES} frames arrived unchanged")
        print(f"figure: {len(CLIENTS) * ROOMS} rooms, {len(CLIENTS) * ROOMS * FRAMES} frames in "
              f"{time.monotonic() - t0:.1f} s", flush=True)
        total = len(CLIENTS) * ROOMS
        # The closes reach the server a moment after the clients are done.
        for _ in range(50):
            m = metrics(net)
            if m["korvo_connections"] == 0:
                break
            time.sleep(0.2)
        check(m["korvo_pairs_total"] == total, f"the server counts {total} pairs ({m['korvo_pairs_total']:.0f})")
        check(m["korvo_frames_total"] == total * FRAMES,
              f"and {total * FRAMES} frames forwarded ({m['korvo_frames_total']:.0f})")
        check(m["korvo_forwarded_bytes_total"] == total * FRAMES * 48, "and their bytes")
        check(m["korvo_connections"] == 0, f"no connection left open ({m['korvo_connections']:.0f})")
        check(m["korvo_rooms"] == total, f"each room kept for its players' return ({m['korvo_rooms']:.0f})")
        refused = {k: v for k, v in m.items() if k.startswith("korvo_refusals_total") and v}
        check(not refused, f"nothing refused ({refused})")
    finally:
        server.terminate()
        server.wait()
print("relay load from network namespaces: all passed")
