#!/usr/bin/env python3
"""Link games through korvo-server with one player's network cut: the
server in a network namespace of its own (netns.py host c), the two real
Korvo windows in two others (the host in a, the joiner in b), the joiner's
whole network cut off with nftables while the host's shot is on its way:
  - for 20 s: both screens say "Link lost, waiting..." (each heard nothing
    for 15 s; the same text on both, over twice as wide as "Wait..."); the
    host's relay connection is taken again by its key (REHOST), the
    joiner's, still held by the relay for a silent guest, gives way to its
    JOIN once the network is back; the shot lands once, is answered, and
    the game goes on to its end on both screens;
  - for 85 s, longer than a lost link is waited for (a minute): each side
    gives up by itself and is back at a game against the computer (a new
    placement) while the network is still cut, and stays there once it is
    back; both play on alone; F5 ends all with code 0.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_netns_relay.py korvo korvo-server     (77: a tool or root is missing)"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
import netns  # noqa: E402
from harness import check, ok  # noqa: E402

KORVO, SERVER = (os.path.abspath(p) for p in sys.argv[1:3])
need = netns.missing()
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)
harness.need_programs(KORVO, SERVER)

LOST_BY = 15 + 4  # heard nothing for 15 s; then the next look at the link


def lost_on_both(H, J, wait_span, t0):
    """Both screens show the same status text, over twice as wide as "Wait..."."""
    def lost(w):
        span = game.status_span(w)
        return span is not None and span[1] - span[0] > 2 * (wait_span[1] - wait_span[0])
    for w in (H, J):
        w.wait('"Link lost, waiting..." in the status line', lost, timeout=max(1.0, t0 + LOST_BY - time.monotonic()))
    H.capture()
    J.capture()
    check(game.status_pixels(H) == game.status_pixels(J), "the same text on both screens")
    span = game.status_span(H)
    print(f"figure: status text {span[1] - span[0] + 1} pixels wide (\"Wait...\": "
          f"{wait_span[1] - wait_span[0] + 1})", flush=True)


work = harness.workdir("netns-relay")
procs = []
try:
    with netns.TestNet(hosts="abc") as net:
        server, port = harness.start_server(SERVER, netns.ADDR["c"], prefix=net.prefix("c"))
        procs.append(server)
        relay = harness.relay_url(netns.ADDR["c"], port)
        where = dict(host_prefix=net.prefix("a"), join_prefix=net.prefix("b"), relay=relay)

        # ---- a 20 s cut: the game resumes and is played to its end ----
        H, J, players = game.pair(KORVO, KORVO, work + "/1", **where)
        procs += players
        game.place(H, J)
        game.play(H, J, game.GAME[:4])
        # The joiner waits for the host's shot: "Wait..." is its status.
        J.capture()
        wait_span = game.status_span(J)
        check(wait_span is not None, f"the joiner waits for the host's shot (status text at {wait_span})")
        net.cut("b", True)
        t0 = time.monotonic()
        H.click(*game.right(3, 1))  # the shot goes out, to a joiner cut off
        lost_on_both(H, J, wait_span, t0)
        J.capture()
        check(not game.shows_shot(game.left, 3, 1, True)(J), "the shot did not reach the joiner while it was cut off")
        time.sleep(max(0.0, 20 - (time.monotonic() - t0)))
        net.cut("b", False)
        ok("the joiner's network back after 20 s")
        healed = time.monotonic()
        H.wait("its shot at C1 answered a hit after the cut", game.shows_shot(game.right, 3, 1, True), timeout=60)
        J.wait("the shot at C1 lands on its own board", game.shows_shot(game.left, 3, 1, True), timeout=10)
        print(f"figure: the game went on {time.monotonic() - healed:.1f} s after the network came back", flush=True)
        game.play(H, J, game.GAME[5:])
        time.sleep(2)
        J.capture()
        check([game.shows_shot(game.left, c, 1, True)(J) for c in (1, 2, 3, 4)] == [True, False, True, True],
              "the game is decided: the joiner's fleet sunk, each shot on its board once")
        game.end([(J, players[1]), (H, players[0])])

        # ---- an 85 s cut: both give up after a minute and play the computer ----
        H, J, players = game.pair(KORVO, KORVO, work + "/2", **where)
        procs += players
        game.place(H, J)
        J.capture()
        wait_span = game.status_span(J)
        net.cut("b", True)
        t0 = time.monotonic()
        H.click(*game.right(1, 1))
        lost_on_both(H, J, wait_span, t0)
        for w in (J, H):
            # Silence, the minute, and the 5 s the notice stands before the placement.
            w.wait("back at a game against the computer while cut off", game.placing,
                   timeout=max(1.0, t0 + 15 + 60 + 5 + 8 - time.monotonic()))
        print(f"figure: both back at a game against the computer {time.monotonic() - t0:.0f} s into the cut",
              flush=True)
        time.sleep(max(0.0, 85 - (time.monotonic() - t0)))
        net.cut("b", False)
        time.sleep(3)
        for w in (H, J):
            w.capture()
            check(game.placing(w), f"{w.name}: the network's return changed nothing, it plays on alone")
        game.place(H, J)
        game.end([(J, players[1]), (H, players[0])])
except BaseException:
    harness.show_stderr(work, ("1/host", "1/join", "2/host", "2/join"))
    raise
finally:
    harness.cleanup(work, procs)
print("link games through the relay with a player cut off: all passed")
