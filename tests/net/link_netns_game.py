#!/usr/bin/env python3
"""Two real Korvo windows in two network namespaces (netns.py), 150 ms +-
50 ms each way between them (300 ms round trip), play link games:
  - a whole game, with a 20 s partition in the middle of it while the
    host's shot is on its way: once the network is back the shot lands
    once, is answered, and the game goes on to its end on both screens;
  - a second pair is cut off for 90 s after placing, the host in its shot
    entry: a minute after the link went silent both give up and are back
    at a game against the computer (their placements), the host without
    firing a shot; F5 ends all with code 0.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_netns_game.py korvo              (77: a tool or root is missing)"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import netns  # noqa: E402

KORVO = os.path.abspath(sys.argv[1])

need = netns.missing()
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)


def ok(what):
    print("ok:", what, flush=True)


work = tempfile.mkdtemp(prefix="korvo-netns-game-")
procs = []
try:
    with netns.TestNet(delay_ms=150, jitter_ms=50) as net:
        print(f"figure: ICMP round trip b -> a {net.ping_ms(5)} ms", flush=True)
        # ---- a whole game across a 20 s partition ----
        H, J, procs = game.pair(KORVO, KORVO, work + "/1", net.prefix("a"), net.prefix("b"), netns.A_ADDR)
        game.place(H, J)
        game.fire(H, J, 1, 1, True)
        game.fire(J, H, 1, 1, True)
        game.fire(H, J, 2, 1, False)
        game.fire(J, H, 2, 1, False)
        net.partition(True)
        t0 = time.monotonic()
        H.click(*game.right(3, 1))  # the shot goes out into the partition
        time.sleep(20 - (time.monotonic() - t0))
        J.capture()
        assert not game.shows_shot(game.left, 3, 1, True)(J), "the shot crossed the partition"
        net.partition(False)
        ok("20 s partition: the host's shot did not cross it")
        healed = time.monotonic()
        H.wait("its shot at C1 is answered a hit after the partition", game.shows_shot(game.right, 3, 1, True),
               timeout=60)
        J.wait("the shot at C1 lands on its own board", game.shows_shot(game.left, 3, 1, True), timeout=10)
        print(f"figure: the game went on {time.monotonic() - healed:.1f} s after the partition ended", flush=True)
        game.fire(J, H, 3, 1, True)
        game.fire(H, J, 4, 1, True)
        # Landed once: the joiner's own board still has exactly the three hits.
        time.sleep(2)
        J.capture()
        assert [game.shows_shot(game.left, c, 1, True)(J) for c in (1, 2, 3, 4)] == [True, False, True, True]
        ok("the joiner's board shows the host's three hits and one miss, nothing twice")
        game.end([(J, procs[1]), (H, procs[0])])

        # ---- a 90 s partition: both give up and play on alone ----
        H, J, procs = game.pair(KORVO, KORVO, work + "/2", net.prefix("a"), net.prefix("b"), netns.A_ADDR)
        game.place(H, J)
        net.partition(True)
        t0 = time.monotonic()
        # A minute after the link went silent (15 s) the joiner, waiting for
        # the host's shot, is back at a game against the computer: a new
        # placement, the boards empty.
        J.wait("back at a game against the computer while cut off", game.placing, timeout=95)
        print(f"figure: the joiner back at a game against the computer {time.monotonic() - t0:.0f} s into "
              "the partition", flush=True)
        time.sleep(max(0.0, 90 - (time.monotonic() - t0)))
        net.partition(False)
        time.sleep(3)
        J.capture()
        assert game.placing(J), "joiner: the end of the partition changed its game"
        # The host sat in its own shot entry all along: it too is back at a
        # game against the computer, without having fired.
        H.wait("back at a game against the computer from its shot entry", game.placing, timeout=10)
        ok("the 90 s partition ended the link on both sides, each playing on alone")
        # Each plays on alone: its fleet placed as before, the computer's turn follows.
        game.place(H, J)
        game.end([(J, procs[1]), (H, procs[0])])
except BaseException:
    for side in ("1/host", "1/join", "2/host", "2/join"):
        path = f"{work}/{side}/stderr"
        if os.path.exists(path):
            print(f"--- {side} stderr ---\n" + open(path, errors="replace").read()[-1500:])
    raise
finally:
    game.stop(procs)
    shutil.rmtree(work, ignore_errors=True)
print("link games in network namespaces: all passed")
