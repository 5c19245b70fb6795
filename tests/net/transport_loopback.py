#!/usr/bin/env python3
"""The desktop link between two processes over the loopback: messages both
ways, IPv4, IPv6 and a name, one partner at a time (the next waits its
turn), a caller handed on only with its Hello, frames too large or of text
taken for no message, a stranger's junk and silence survived, closes seen,
a dead port failing cleanly.
usage: transport_loopback.py korvo_link_peer"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game import free_port  # noqa: E402
from peer import Peer  # noqa: E402
from wsclient import RawWebSocket  # noqa: E402

PEER = sys.argv[1]
MAX = 512  # the largest message
HELLO = b"\x01KORVO\x01ACDEFH\x04Test"


def host():
    h = Peer([PEER, "host", "0"], "host")
    port = int(h.expect("listening").split()[2])
    return h, port


def join(address, *extra):
    return Peer([PEER, "join", address, *extra], "join " + address)


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what)


h, port = host()

# Each way of naming the host; messages both ways; the joiner's close is seen.
for address in (f"127.0.0.1:{port}", f"[::1]:{port}", f"localhost:{port}"):
    j = join(address)
    j.expect("connected")
    h.expect("connected")
    j.say("send from the joiner " + address)
    check(h.expect("message") == "message from the joiner " + address, f"host hears the joiner at {address}")
    h.say("send from the host")
    check(j.expect("message") == "message from the host", f"joiner at {address} hears the host")
    # One partner at a time: a second joiner meanwhile is turned away.
    other = join(f"127.0.0.1:{port}")
    other.expect("connected")
    h.quiet(0.5)  # not handed on while the partner is in
    print("ok: a second joiner waits its turn while a partner is in")
    check(j.end() == 0, "the joiner ends cleanly")
    check(h.expect("closed") == "closed The partner closed the link", "the host sees the joiner close")
    h.expect("connected")
    other.say("send next")
    check(h.expect("message") == "message next", "then the one waiting is the host's partner")
    other.end()
    h.expect("closed")

# A frame of the largest size goes through; one byte more ends the connection
# with "too big" (1009), a text frame with "policy" (1008 or protocol 1002/1003).
w = RawWebSocket("127.0.0.1", port)
check(w.handshake(), "a hand-made WebSocket client is let in")
h.quiet(0.3)
w.send_frame(HELLO)
h.expect("connected")
check(True, "and handed on once it has said its Hello")
w.send_frame(b"x" * MAX)
check(h.expect("message") == "message " + "x" * MAX, f"a message of {MAX} bytes arrives whole")
w.send_frame(b"y" * (MAX + 1))
check(w.close_code() == 1009, "one byte more is refused as too big")
check(h.expect("message") == "message ", "the host hears it as no message of the protocol")
check(h.expect("closed") == "closed The partner sent too large a message", "and the host closes the link")
w.close()

w = RawWebSocket("127.0.0.1", port)
w.handshake()
w.send_frame(HELLO)
h.expect("connected")
w.send_frame(b"hello", opcode=1)
check(h.expect("message") == "message ", "a text frame is no message of the protocol")
w.close()
h.expect("closed")

w = RawWebSocket("127.0.0.1", port)
w.handshake()
w.send_frame(HELLO)
h.expect("connected")
w.send_raw(bytes([0x82, 0xFF]) + (1 << 30).to_bytes(8, "big") + b"\0\0\0\0" + b"z" * 1000)
h.expect("message")
check(h.expect("closed") == "closed The partner sent too large a message", "a gigabyte frame is refused at once")
w.close()

# A first message that is no Hello: answered Refuse 2 (not compatible), never handed on.
for first, opcode in ((b"hello", 2), (HELLO, 1), (b"\x01KORVO", 2)):
    w = RawWebSocket("127.0.0.1", port)
    w.handshake()
    w.send_frame(first, opcode=opcode)
    check(w.read_frame() == (2, b"\x03\x02"), f"a first message {first[:8]!r} (opcode {opcode}): Refuse 2")
    w.close()
h.quiet(0.3)

for junk in (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + os.urandom(200),
             b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", os.urandom(4096)):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(junk)
    s.settimeout(5)
    try:
        while s.recv(4096):
            pass
    except (ConnectionResetError, socket.timeout):
        pass
    s.close()
silent = socket.create_connection(("127.0.0.1", port), timeout=5)  # holds a greeting open
mute = RawWebSocket("127.0.0.1", port)  # completes the upgrade, then says nothing
mute.handshake()
h.quiet(0.5)
j = join(f"127.0.0.1:{port}")
j.expect("connected")
h.expect("connected")
check(True, "junk and a silent stranger leave the host listening for its partner")
j.end()
h.expect("closed")
silent.close()
mute.close()

# Once the host stops listening, nobody gets in; the port is closed.
h.say("stop")
time.sleep(0.2)
j = join(f"127.0.0.1:{port}")
check(j.expect("failed") == f"failed Nobody answers at 127.0.0.1 port {port}", "stop listening closes the port")
j.end()
check(h.end() == 0, "the host ends cleanly")

# Failing cleanly: a dead port, an address that is none.
dead = free_port()
t0 = time.monotonic()
j = join(f"127.0.0.1:{dead}")
check(j.expect("failed") == f"failed Nobody answers at 127.0.0.1 port {dead}", "a dead port fails")
check(j.end() == 0 and time.monotonic() - t0 < 3, "at once, and the program ends cleanly")

# Two hosts on one port: the second is told the port is in use.
h, port = host()
h2 = Peer([PEER, "host", str(port)], "second host")
check(h2.expect("failed") == f"failed Port {port} is in use", "a port in use is said so")
h2.end()
h.end()
print("transport loopback: all passed")
