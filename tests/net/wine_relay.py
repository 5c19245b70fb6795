#!/usr/bin/env python3
"""The Windows edition's link through a relay: korvo-server on the loopback,
the Windows transport (built as korvo.exe's is) under Wine against the Linux
one, each as host and as joiner, messages both ways; a wss:// relay, which
the Windows edition does not speak, is refused in plain words.
usage: wine_relay.py korvo-server korvo_link_peer korvo_link_peer.exe    (77: no Wine)"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check  # noqa: E402
from peer import Peer  # noqa: E402

SERVER, LINUX, WINDOWS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])

harness.need_programs(WINDOWS)
work = harness.workdir("wine-relay", wine_display=False)
server, port = harness.start_server(SERVER)
relay = harness.relay_url("127.0.0.1", port)
try:
    # The first start makes Wine's prefix, which takes a while.
    first = Peer(["wine", WINDOWS, "relay-host", "wss://127.0.0.1:1/relay"], "windows wss")
    check(first.expect("failed", timeout=120) == "failed this edition speaks ws:// to a relay, not wss://",
          "the Windows edition says it speaks ws:// to a relay, not wss://")
    first.end(timeout=15)

    for host_argv, join_argv, who in ((["wine", WINDOWS], [LINUX], "Windows hosts, Linux joins"),
                                      ([LINUX], ["wine", WINDOWS], "Linux hosts, Windows joins")):
        h = Peer(host_argv + ["relay-host", relay, "--echo"], "host")
        line = h.expect("listening", timeout=30).split()
        check(len(line) == 4 and len(line[2]) == 6, f"{who}: the host has a room ({line[2]})")
        j = Peer(join_argv + ["relay-join", relay, line[2]], "joiner")
        j.expect("connected", timeout=30)
        h.expect("connected", timeout=10)
        j.say("send shot B7")
        check(j.expect("message", timeout=10) == "message shot B7", f"{who}: a message there and back")
        j.end(timeout=15)
        check(h.expect("closed", timeout=10).startswith("closed "), f"{who}: the host hears the joiner go")
        h.end(timeout=15)
finally:
    harness.cleanup(work, [server])
print("Windows link through a relay under Wine: all passed")
