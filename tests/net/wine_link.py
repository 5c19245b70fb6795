#!/usr/bin/env python3
"""The Windows edition's link (its transport, built as korvo.exe's is) under
Wine against the Linux one, over the loopback: each as host and as joiner,
messages both ways, a frame too large refused by the Windows host, closes
seen on the other side, a dead port failing.
usage: wine_link.py korvo_link_peer korvo_link_peer.exe    (77: no Wine)"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check  # noqa: E402
from peer import Peer  # noqa: E402
from wsclient import RawWebSocket  # noqa: E402

LINUX, WINDOWS = sys.argv[1], os.path.abspath(sys.argv[2])
MAX = 512

harness.need_programs(WINDOWS)
work = harness.workdir("wine-link", wine_display=False)


def wine(*args):
    return Peer(["wine", WINDOWS, *args], "windows " + " ".join(args))


def linux(*args):
    return Peer([LINUX, *args], "linux " + " ".join(args))


try:
    # The first start makes Wine's prefix, which takes a while.
    first = wine("join", "127.0.0.1:1")
    first.expect("failed", timeout=120)
    first.end()

    # Linux hosts, Windows joins.
    h = linux("host", "0", "--echo")
    port = int(h.expect("listening").split()[2])
    j = wine("join", f"127.0.0.1:{port}")
    j.expect("connected", timeout=30)
    for m in ("shot B7", "x" * MAX):
        j.say("send " + m)
        check(j.expect("message", timeout=10) == "message " + m, f"Windows joiner: {len(m)} bytes there and back")
    j.end(timeout=15)
    check(h.expect("closed", timeout=10) == "closed The partner closed the link", "Linux host sees it leave")
    h.end()

    # Windows hosts, Linux joins (IPv4 and IPv6), a stranger's frame too large.
    h = wine("host", "0", "--echo")
    line = h.expect("listening", timeout=30)
    port = int(line.split()[2])
    check(line.split()[1] not in ("0.0.0.0", "::"), f"the Windows host names an address: {line}")
    for address in (f"127.0.0.1:{port}", f"[::1]:{port}"):
        j = linux("join", address, "--ping", "200")
        stats = j.expect("ping", timeout=60).split()
        print(f"figure: Linux -> Windows under Wine at {address}: round trip median {stats[2]} us, "
              f"99th percentile {stats[3]} us")
        j.end()
        h.expect("closed", timeout=10)
    w = RawWebSocket("127.0.0.1", port)
    check(w.handshake(), "a hand-made client is let in by the Windows host")
    w.send_frame(b"\x01KORVO\x01ACDEFH\x04Test")  # handed on only with its Hello
    h.expect("connected", timeout=10)
    w.send_frame(b"y" * (MAX + 1))
    check(w.close_code() == 1009, "the Windows host refuses a frame too large")
    check(h.expect("message", timeout=10) == "message ", "takes it for no message of the protocol")
    check(h.expect("closed", timeout=10) == "closed The partner sent too large a message", "and says so")
    w.close()
    j = linux("join", f"127.0.0.1:{port}")
    j.expect("connected", timeout=10)
    h.expect("connected", timeout=10)
    j.say("send still here")
    check(j.expect("message", timeout=10) == "message still here", "the Windows host takes the next partner")
    t0 = time.monotonic()
    h.end(timeout=15)
    check(j.expect("closed", timeout=10) == "closed The partner closed the link",
          f"the Windows host's close is seen ({time.monotonic() - t0:.1f} s)")
    j.end()

    dead = socket.socket()
    dead.bind(("127.0.0.1", 0))
    dport = dead.getsockname()[1]
    dead.close()
    j = wine("join", f"127.0.0.1:{dport}")
    check(j.expect("failed", timeout=30) == f"failed Nobody answers at 127.0.0.1 port {dport}",
          "a dead port fails under Windows too")
    check(j.end(timeout=15) == 0, "and the program ends cleanly")
finally:
    harness.cleanup(work)
print("Windows link under Wine: all passed")
