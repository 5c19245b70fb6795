#!/usr/bin/env python3
"""Games open to anyone at korvo-server (on loopback), as players meet them:
  - two real Korvo windows, each started with --join-anyone: the first finds
    nobody waiting and has its game opened, the second is paired with it and
    handed its code, and the two play a whole game;
  - three programs ask for anyone: the first waits, the second is paired
    with it, the third waits and is paired with the next who asks;
  - a window hosting for anyone (--host --relay URL --open) waits, its
    status line changes when another game opens elsewhere (the count of the
    others waiting); a stranger paired with it who says nothing does not
    hold it (it is open again); Esc cancels it: its game is no longer open;
  - a waiting host killed is gone from the open games at once;
  - a flood of open games from one address stops at the relay's limit;
  - /open and /metrics count the open games, the pairings and the refusals.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_anyone.py korvo korvo-server korvo_link_peer     (77: a program is missing)"""
import http.client
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
from harness import check, ok  # noqa: E402
from peer import Peer  # noqa: E402
from wsclient import RawWebSocket  # noqa: E402

KORVO, SERVER, PEER = (os.path.abspath(p) for p in sys.argv[1:4])
harness.need_programs(KORVO, SERVER, PEER)


def get(port, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    c.request("GET", path)
    return c.getresponse().read().decode()


def metrics(port):
    m = {}
    for line in get(port, "/metrics").splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            m[name] = float(value)
    return m


def waiting_for(port, n, timeout=1.0):
    """/open says n within timeout: True."""
    end = time.monotonic() + timeout
    while True:
        if int(get(port, "/open")) == n:
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.02)


work = harness.workdir("anyone")
procs, peers = [], []
try:
    server, port = harness.start_server(SERVER)
    procs.append(server)
    relay = harness.relay_url("127.0.0.1", port)

    # ---- two windows, each asking for anyone, play a whole game ----
    H, J, players = game.pair(KORVO, KORVO, work + "/1", relay=relay, anyone=True)
    procs += players
    game.place(H, J)
    check(waiting_for(port, 0), "the open game is taken: none waits")
    game.play(H, J)
    time.sleep(2)
    J.capture()
    check([game.shows_shot(game.left, c, 1, True)(J) for c in (1, 2, 3, 4)] == [True, False, True, True],
          "the game is decided: the second's fleet sunk, each shot on its board once")
    game.end([(J, players[1]), (H, players[0])])

    # ---- three ask for anyone: two are paired, the third waits for the next ----
    def anyone(name):
        p = Peer([PEER, "relay-anyone", relay], name)
        peers.append(p)
        return p
    first = anyone("first")
    code1 = first.expect("listening").split()[2]
    first.expect("waiting 0")
    t0 = time.monotonic()
    second = anyone("second")
    second.expect("matched " + code1)
    second.expect("connected")
    first.expect("connected")
    print(f"figure: from asking for anyone to paired {1000 * (time.monotonic() - t0):.0f} ms "
          "(the program's start included)", flush=True)
    third = anyone("third")
    code3 = third.expect("listening").split()[2]
    third.expect("waiting 0")
    check(code3 != code1 and waiting_for(port, 1), "the third waits: its own game is open")
    third.quiet(1)
    fourth = anyone("fourth")
    fourth.expect("matched " + code3)
    fourth.expect("connected")
    third.expect("connected")
    fourth.say("send shot")
    third.expect("message shot")
    second.say("send answer")
    first.expect("message answer")
    ok("two pairs, each with its own messages")
    for p in peers:
        p.end()
    peers.clear()

    # ---- a window hosting for anyone waits, sees the others, and Esc cancels ----
    known = set(game.find_windows(0))
    w = game.start(KORVO, ["--host", "--relay", relay, "--open"], work + "/2/host")
    procs.append(w)
    line = w.stdout.readline().split()
    check(len(line) == 3 and line[0] == "open", f"the window's game is open: {' '.join(line)}")
    wid = next(i for i in game.find_windows(len(known) + 1, timeout=60) if i not in known)
    W = game.Window(wid, "open host")
    W.geometry()
    check(waiting_for(port, 1), "one game waits")
    time.sleep(0.5)
    W.capture()
    alone = game.status_pixels(W)
    other = Peer([PEER, "relay-open", relay], "other")
    peers.append(other)
    other.expect("listening")
    other.expect("waiting 1")
    W.wait("its status line shows another game waiting", lambda w: game.status_pixels(w) != alone, timeout=5)
    time.sleep(0.3)
    W.capture()
    with_one = game.status_pixels(W)
    other.end()
    peers.clear()
    W.wait("and again none once that one is gone", lambda w: game.status_pixels(w) == alone, timeout=5)
    check(with_one != alone, "the count of the others waiting is shown")
    # A stranger who asks for anyone and then says nothing: the window's game
    # is taken, and once the stranger has not introduced itself, open again.
    mute = RawWebSocket("127.0.0.1", port)
    check(mute.handshake("/relay"), "a stranger's WebSocket to the relay")
    mute.send_frame(b"ANYONE", opcode=1)
    check(mute.read_frame()[1].startswith(b"MATCH ") and mute.read_frame() == (1, b"PAIRED"),
          "the stranger is paired with the window's open game")
    check(waiting_for(port, 0), "the window's game is taken")
    check(waiting_for(port, 1, timeout=20), "the stranger said nothing: the window's game is open again")
    mute.close()
    W.keys("Escape")
    check(waiting_for(port, 0, timeout=3), "Esc cancels the window's open game at the relay")
    W.wait("back at a game against the computer", game.placing, timeout=10)
    game.end([(W, w)])

    # ---- a waiting host killed is gone at once ----
    gone = Peer([PEER, "relay-open", relay], "killed")
    peers.append(gone)
    gone.expect("listening")
    check(waiting_for(port, 1), "a host for anyone waits")
    gone.proc.kill()
    gone.proc.wait()
    peers.clear()
    t0 = time.monotonic()
    check(waiting_for(port, 0, timeout=1.0), "killed, it is gone from the open games within a second")
    print(f"figure: a killed host gone from the open games after {1000 * (time.monotonic() - t0):.0f} ms",
          flush=True)
    late = anyone("late")
    late.expect("listening")  # not paired with the dead one: its own game opens
    ok("who asks next is not paired with the killed host")
    late.end()
    peers.clear()

    # ---- a flood from one address ----
    before = metrics(port)
    flood = [Peer([PEER, "relay-open", relay], f"flood{i}") for i in range(8)]
    peers += flood
    answers = [p.expect("", timeout=5) for p in flood]
    opened = sum(a.startswith("listening") for a in answers)
    refused = sum(a.startswith("failed the relay turns away") for a in answers)
    check(opened == 2 and refused == 6, f"two games open from one address, the other six refused ({answers})")
    check(waiting_for(port, 2), "the relay holds two open games")
    m = metrics(port)
    check(m["korvo_open_games"] == 2, "/metrics: two open games")
    check(m['korvo_refusals_total{reason="open"}'] - before['korvo_refusals_total{reason="open"}'] == 6,
          "/metrics: six refusals for open games")
    check(m["korvo_anyone_pairs_total"] == 4, "/metrics: four pairs made for who asked for anyone (the stranger's too)")
    check(m["korvo_pairs_total"] >= 4, "/metrics: the pairs among all pairs")
    for p in peers:
        p.end()
    peers.clear()
    check(waiting_for(port, 0), "their hosts gone, nothing waits")
except BaseException:
    harness.show_stderr(work, ("1/host", "1/join", "2/host"))
    raise
finally:
    for p in peers:
        if p.proc.poll() is None:
            p.proc.kill()
    harness.cleanup(work, procs)
print("games open to anyone at the relay: all passed")
