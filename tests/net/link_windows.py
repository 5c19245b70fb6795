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
  - --say: before the shots each says a line to the other (F12): it shows
    in the partner's status line and goes after 8 s, the line before it
    back pixel for pixel.
usage: link_windows.py HOST_PROGRAM JOIN_PROGRAM [--relay KORVO_SERVER | --netns] [--say]
(a .exe runs under Wine)"""
import contextlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
import netns  # noqa: E402

SAY = "--say" in sys.argv
args = [a for a in sys.argv if a != "--say"]
HOST_EXE, JOIN_EXE = (os.path.abspath(p) for p in args[1:3])
SERVER = os.path.abspath(args[4]) if len(args) == 5 and args[3] == "--relay" else None
NETNS = args[3:] == ["--netns"]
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
        if SAY:
            ms = game.say(J, H, "Ahoj! Good luck, host.")
            print(f"figure: Say from Enter to the partner's screen {ms:.0f} ms (joiner to host)", flush=True)
            ms = game.say(H, J, "Thanks, may the best fleet win")
            print(f"figure: Say from Enter to the partner's screen {ms:.0f} ms (host to joiner)", flush=True)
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
print("link game between two windows" + (" through the relay" if SERVER else "") + (", each saying a line" if SAY else "")
      + (" in network namespaces" if NETNS else "") + ": all passed")
