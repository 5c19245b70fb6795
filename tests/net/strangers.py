#!/usr/bin/env python3
"""A crowd of strangers at a Korvo host's door, from many addresses of the
test's own network (run inside its namespace): from each address one keeps
a WebSocket open and says nothing (and comes back whenever it is let go),
one guesses join codes one after the other, and one sends what is no Hello
(junk, a text frame, a Hello with no name, a frame too large). Runs until
its standard input closes, then prints one line of JSON: per address the
wrong-code answers and when they came, what the rest were answered, and
whether anyone was let in.
usage: strangers.py HOST PORT SOURCE_ADDRESS..."""
import json
import os
import random
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wsclient import RawWebSocket  # noqa: E402

HOST, PORT, SOURCES = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
ALPHABET = "ACDEFHJKMNPRTUVWXY3479"
stop = threading.Event()
lock = threading.Lock()
report = {"wrong": {s: [] for s in SOURCES}, "refused": {}, "welcomed": 0, "errors": 0}
t0 = time.monotonic()


def hello(code, name=b"Eve"):
    return b"\x01KORVO\x01" + code.encode() + bytes([len(name)]) + name


def connect(source, timeout=30):
    w = RawWebSocket(HOST, PORT, timeout=timeout, source=source)
    if not w.handshake():
        raise ConnectionError("no upgrade")
    return w


def answer(w):
    """The host's first binary message, or None when it closed."""
    try:
        while True:
            op, data = w.read_frame()
            if op == 8:
                return None
            if op == 2:
                return data
    except (OSError, EOFError):
        return None


def silent(source):
    while not stop.is_set():
        try:
            w = connect(source)
            while not stop.is_set():
                w.sock.settimeout(0.5)
                try:
                    if not w.sock.recv(4096):
                        break  # let go: come back
                except socket.timeout:
                    pass
            w.close()
        except (OSError, EOFError):
            time.sleep(0.2)


def guesser(source):
    while not stop.is_set():
        try:
            w = connect(source, timeout=400)  # a guess waits its turn at the door
            w.send_frame(hello("".join(random.choice(ALPHABET) for _ in range(6))))
            got = answer(w)
            w.close()
            with lock:
                if got == b"\x03\x01":
                    report["wrong"][source].append(round(time.monotonic() - t0, 2))
                elif got and got[0] == 2:
                    report["welcomed"] += 1
                else:
                    key = got.hex() if got else "closed"
                    report["refused"][key] = report["refused"].get(key, 0) + 1
        except (OSError, EOFError):
            with lock:
                report["errors"] += 1
            time.sleep(0.2)


NOT_HELLO = [(b"\x7fjunk", 2), (hello("ACDEFH"), 1), (hello("ACDEFH", b""), 2), (b"z" * 700, 2)]


def nuisance(source):
    i = 0
    while not stop.is_set():
        payload, opcode = NOT_HELLO[i % len(NOT_HELLO)]
        i += 1
        try:
            w = connect(source)
            w.send_frame(payload, opcode=opcode)
            got = answer(w)
            w.close()
            key = (got.hex() if got else "closed") + f" after {len(payload)} bytes, opcode {opcode}"
            with lock:
                report["refused"][key] = report["refused"].get(key, 0) + 1
        except (OSError, EOFError):
            with lock:
                report["errors"] += 1
        time.sleep(0.1)


threads = [threading.Thread(target=f, args=(s,), daemon=True) for s in SOURCES for f in (silent, guesser, nuisance)]
for t in threads:
    t.start()
print("started", flush=True)
sys.stdin.read()
stop.set()
report["seconds"] = round(time.monotonic() - t0, 2)
with lock:
    print(json.dumps(report), flush=True)
os._exit(0)
