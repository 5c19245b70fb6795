#!/usr/bin/env python3
"""Two real Korvo windows (or a window and the Windows edition under Wine)
play a whole link game, driven by clicks and keys as two players would,
both screens read: board size 5 (a boat of one square and one of two),
both fleets placed by keys at A1 and C1-D1, the host first, each side
firing A1, B1, C1, D1 in turn; after every shot the shooter's right board
and the partner's left board show it; the host sinks the joiner's fleet
with its fourth shot; F5 ends both with code 0 (the joiner first: a Wine
window whose neighbour has just closed takes no keys until it is focused
anew). Where they meet:
  - by default directly over the loopback;
  - --relay KORVO_SERVER: through korvo-server on the loopback; the host
    (korvo --host --relay URL) prints the relay's name and the room's code,
    the joiner gives only that code (korvo --join CODE --relay URL);
  - --netns: in two network namespaces of the test's own (netns.py), 150
    ms +- 50 ms each way between them, the joiner giving the host's IPv6
    address as a literal in brackets with the port.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_windows.py HOST_PROGRAM JOIN_PROGRAM [--relay KORVO_SERVER | --netns]   (a .exe runs under Wine)"""
import contextlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
import netns  # noqa: E402

HOST_EXE, JOIN_EXE = (os.path.abspath(p) for p in sys.argv[1:3])
SERVER = os.path.abspath(sys.argv[4]) if len(sys.argv) == 5 and sys.argv[3] == "--relay" else None
NETNS = sys.argv[3:] == ["--netns"]
harness.need_programs(HOST_EXE, JOIN_EXE, *([SERVER] if SERVER else []))
if NETNS and netns.missing():
    print("SKIP: missing " + ", ".join(netns.missing()) + " (make test installs the tools)")
    sys.exit(77)

work = harness.workdir("link-windows")
procs = []
try:
    with netns.TestNet(delay_ms=150, jitter_ms=50) if NETNS else contextlib.nullcontext() as net:
        relay, where = None, {}
        if SERVER:
            server, port = harness.start_server(SERVER)
            procs.append(server)
            relay = harness.relay_url("127.0.0.1", port)
        if net:
            print(f"figure: ICMP round trip b -> a {net.ping_ms(5)} ms", flush=True)
            where = dict(host_prefix=net.prefix("a"), join_prefix=net.prefix("b"), address=netns.A6_ADDR)
        H, J, players = game.pair(HOST_EXE, JOIN_EXE, work, relay=relay, **where)
        procs += players
        game.place(H, J)
        game.play(H, J)
        # The host has won; F5 ends each.
        time.sleep(3)
        if os.environ.get("KORVO_PICTURES"):
            for w in (H, J):
                w.save(os.path.join(os.environ["KORVO_PICTURES"], f"{w.name}-end.png"))
        game.end([(J, players[1]), (H, players[0])])
except BaseException:
    harness.show_stderr(work, ("host", "join"))
    raise
finally:
    harness.cleanup(work, procs)
print("link game between two windows" + (" through the relay" if SERVER else "")
      + (" in network namespaces" if NETNS else "") + ": all passed")
