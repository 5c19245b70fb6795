#!/usr/bin/env python3
"""A hostile partner, written out by hand from docs/link-protocol.md, against
a real Korvo window hosting a link game (korvo --host): it speaks WebSocket
through tests/net/wsclient.py and sends what an honest Korvo never would.
  - strangers: bytes that are no WebSocket, a frame too large (closed as too
    big), bytes that are no message and a text frame (Refuse 2, not counted),
    one that completes the upgrade and says nothing, wrong join codes (each
    Refuse 1); while those hold on, a friend from another address joins;
  - in play, a text frame: Bye 2 (not compatible), and a frame too large:
    closed as too big, the host at once back to the computer (no lost link);
  - a shot out of turn, before any commitment: Bye 3;
  - lies about hits: the host's shots answered "miss" on the partner's ships,
    then the partner wins and reveals its fleet: Bye 4 (the game's "Your
    partner cheated");
  - a fleet whose ships touch, played honestly to its end: Bye 4.
After each the host's game goes on (after the shot out of turn its placement
against the computer; after a lie the announcement "Your partner cheated")
and F5 ends it with code 0.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: hostile_peer.py korvo"""
import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
from window import Window, find_windows  # noqa: E402
from wsclient import RawWebSocket  # noqa: E402

KORVO = os.path.abspath(sys.argv[1])
HELLO, WELCOME, REFUSE, HEARTBEAT = 1, 2, 3, 6
COMMIT, SHOT, ANSWER, REVEAL, BYE = 16, 17, 18, 19, 20


def ok(what):
    print("ok:", what, flush=True)


class Partner:
    """One connection speaking the protocol, numbering what it sends."""

    def __init__(self, port, source=None):
        # After a connection it closed the host listens anew: a connection
        # that came in meanwhile is reset or closed unanswered, and tried again.
        for attempt in range(10):
            try:
                self.ws = RawWebSocket("127.0.0.1", port, source=source)
                if self.ws.handshake():
                    break
            except (ConnectionResetError, ConnectionRefusedError):
                pass
            assert attempt < 9, "no WebSocket handshake"
            time.sleep(0.2)
        self.seq = 0  # our last number
        self.ack = 0  # the last number received
        self.last_out = time.monotonic()

    def send(self, body):
        self.ws.send_frame(body)
        self.last_out = time.monotonic()

    def numbered(self, kind, payload):
        self.seq += 1
        self.send(bytes([kind]) + struct.pack(">HH", self.seq, self.ack) + payload)

    def hello(self, code, version=1):
        name = b"Mallory"
        self.send(bytes([HELLO]) + b"KORVO" + bytes([version]) + code.encode() + bytes([len(name)]) + name)

    def next(self, timeout=20.0):
        """The next message (kind, bytes); heartbeats answered and skipped. None: the host closed."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if time.monotonic() - self.last_out > 4:
                self.send(bytes([HEARTBEAT]) + struct.pack(">H", self.ack))
            self.ws.sock.settimeout(1.0)
            try:
                op, data = self.ws.read_frame()
            except socket.timeout:
                continue
            except (EOFError, ConnectionError):
                return None
            if op == 8:
                return None
            if op != 2 or not data:
                continue
            if data[0] >= COMMIT:
                self.ack = struct.unpack(">H", data[1:3])[0]
            if data[0] != HEARTBEAT:
                return data[0], data
        raise AssertionError("the host said nothing")

    def expect(self, kind, timeout=20.0):
        m = self.next(timeout)
        assert m and m[0] == kind, f"wanted message {kind}, got {m[:1] if m else 'the end'}"
        return m[1]


def refused(port, say):
    """A new connection that says `say` is refused: the Refuse's bytes. A
    connection the host took in the moment it closed its port to listen
    anew ends without a word; it is tried again, as a stranger would."""
    for attempt in range(5):
        m = Partner(port)
        say(m)
        got = m.next()
        if got is None and attempt < 4:
            continue
        assert got and got[0] == REFUSE, f"wanted message {REFUSE}, got {got[:1] if got else 'the end'}"
        return got[1]


def fleet_bytes(squares, size=5):
    bits = bytearray((size * size + 7) // 8)
    for c, r in squares:
        k = (r - 1) * size + (c - 1)
        bits[k // 8] |= 1 << (k % 8)
    return bytes(bits)


def start_host(work):
    port = game.free_port()
    known = set(find_windows(0))
    p = game.start(KORVO, ["--host", str(port)], work)
    line = p.stdout.readline().split()
    wid = next(i for i in find_windows(len(known) + 1, timeout=60) if i not in known)
    w = Window(wid, "host")
    subprocess_move(wid)
    w.geometry()
    return p, w, port, line[2]


def subprocess_move(wid):
    subprocess.run(["xdotool", "windowmove", wid, "0", "0"])
    time.sleep(0.3)


def welcome(port, code, source=None):
    m = Partner(port, source)
    m.hello(code)
    data = m.expect(WELCOME)
    assert data[18] == 5, f"board size {data[18]}"
    return m


def host_places(w):
    w.wait("placing its fleet", game.placing, timeout=60)
    w.keys("Return")
    w.keys("Right", "Right", "Return")


def goes_on(p, w, what):
    """After the hostile partner: the host plays the computer (a new placement) and F5 ends it."""
    w.wait(f"after {what}: back at a game against the computer", game.placing, timeout=30)
    game.end([(w, p)])


def play_to_reveal(m, w, our_fleet, answer, salt):
    """The host's three ships squares hit by us while the host fires B1..; our answers from answer(c, r)."""
    m.numbered(COMMIT, struct.pack(">H", 1) + hashlib.sha256(
        b"korvo-fleet-1" + bytes([5]) + fleet_bytes(our_fleet) + salt).digest())
    m.expect(COMMIT)
    host_targets = [(2, 2), (3, 3), (4, 4)]
    for (hc, hr), (oc, orow) in zip(host_targets, game.FLEET):
        # The host's player fires; we answer as we please.
        deadline = time.monotonic() + 30
        while True:
            w.click(*game.right(hc, hr))
            try:
                got = m.next(timeout=3)
                break
            except AssertionError:
                assert time.monotonic() < deadline, "the host's shot never came"
        kind, data = got
        assert kind == SHOT and (data[7], data[8]) == (hc, hr), f"wanted the host's shot, got {kind}"
        m.numbered(ANSWER, struct.pack(">HBBB", 1, hc, hr, answer(hc, hr)))
        # Our shot at one of the host's ships.
        m.numbered(SHOT, struct.pack(">HBB", 1, oc, orow))
        data = m.expect(ANSWER)
        assert data[9] == 1, f"the host answered {data[9]} at its own ship"
    # Every ship square of the host hit: both reveal.
    data = m.expect(REVEAL)
    m.numbered(REVEAL, struct.pack(">H", 1) + salt + bytes([5]) + fleet_bytes(our_fleet))
    return m.next(timeout=10)


work = tempfile.mkdtemp(prefix="korvo-hostile-")
procs = []
try:
    # ---- strangers ----
    p, w, port, code = start_host(work + "/strangers")
    procs.append(p)
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(os.urandom(300))
    s.close()
    m = Partner(port)
    m.ws.send_frame(b"z" * 600)
    assert m.ws.close_code() == 1009
    ok("a frame of 600 bytes is refused as too big")
    data = refused(port, lambda m: m.send(b"\x01KORVO"))
    assert data[1] == 2, data
    ok("bytes that are no message: Refuse 2 (not compatible)")
    data = refused(port, lambda m: m.ws.send_frame(b"\x01KORVO\x01", opcode=1))
    assert data[1] == 2, data
    ok("a text frame: Refuse 2")
    silent = Partner(port)  # completes the upgrade and says nothing
    wrong = "".join("ACDEFH"[("ACDEFH".index(ch) + 1) % 6] if ch in "ACDEFH" else "A" for ch in code)
    for _ in range(5):
        data = refused(port, lambda m: m.hello(wrong))
        assert data[1] == 1, data
    ok("wrong join codes: each refused as a wrong code")
    t0 = time.monotonic()
    m = welcome(port, code, source="127.0.0.2")
    print(f"figure: the friend let in {1000 * (time.monotonic() - t0):.0f} ms after its call, "
          "beside a silent stranger and after five wrong codes", flush=True)
    ok("the friend from another address is let in")
    silent.ws.close()
    host_places(w)
    m.ws.send_frame(b"\x10hello", opcode=1)
    while (got := m.next(timeout=10)) and got[0] != BYE:
        pass  # the host's commitment, sent as it placed
    assert got and got[1][5] == 2, f"after the text frame: {got[:1] if got else 'the end'}"
    ok("a text frame in play: Bye 2 (not compatible)")
    goes_on(p, w, "the text frame")

    # ---- a frame too large in play ----
    p, w, port, code = start_host(work + "/large")
    procs.append(p)
    m = welcome(port, code)
    host_places(w)
    m.ws.send_frame(b"z" * 600)
    assert m.ws.close_code() == 1009
    ok("a frame too large in play is refused as too big")
    goes_on(p, w, "the frame too large")

    # ---- a shot out of turn ----
    p, w, port, code = start_host(work + "/early")
    procs.append(p)
    m = welcome(port, code)
    m.numbered(SHOT, struct.pack(">HBB", 1, 1, 1))
    assert m.expect(BYE)[5] == 3
    ok("a shot before any commitment: Bye 3 (broke the rules)")
    goes_on(p, w, "the shot out of turn")

    # ---- lies about hits ----
    p, w, port, code = start_host(work + "/liar")
    procs.append(p)
    m = welcome(port, code)
    host_places(w)
    ours = [(2, 2), (4, 2), (4, 3)]  # the host fires B2, C3, D4: B2 is a ship, answered miss
    bye = play_to_reveal(m, w, ours, lambda c, r: 0, os.urandom(32))
    assert bye and bye[0] == BYE and bye[1][5] == 4, f"after the lie: {bye[:1] if bye else 'nothing'}"
    ok("a hit answered as a miss is found at the reveal: Bye 4 (cheated)")
    game.end([(w, p)])  # from the announcement, "Your partner cheated"

    # ---- a fleet whose ships touch, answered honestly ----
    p, w, port, code = start_host(work + "/touching")
    procs.append(p)
    m = welcome(port, code)
    host_places(w)
    ours = [(1, 5), (2, 4), (3, 4)]  # the one-square boat touches the two-square one at a corner
    bye = play_to_reveal(m, w, ours, lambda c, r: int((c, r) in ours), os.urandom(32))
    assert bye and bye[0] == BYE and bye[1][5] == 4, f"after the touching fleet: {bye[:1] if bye else 'nothing'}"
    ok("ships touching at a corner are found at the reveal: Bye 4 (cheated)")
    game.end([(w, p)])
except BaseException:
    for d in ("strangers", "large", "early", "liar", "touching"):
        path = f"{work}/{d}/stderr"
        if os.path.exists(path):
            print(f"--- {d} stderr ---\n" + open(path, errors="replace").read()[-800:])
    raise
finally:
    game.stop(procs)
    shutil.rmtree(work, ignore_errors=True)
print("hostile partner against a real window: all passed")
