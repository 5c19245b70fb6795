#!/usr/bin/env python3
"""A crowd of strangers cannot spoil a host's game: a real Korvo window hosts
(korvo --host) in one network namespace of the test's own; from forty
addresses of another (IPv4, and IPv6 of one network) strangers hold silent
WebSockets, guess join codes and send what is no Hello (tests/net/strangers.py);
meanwhile the friend, a real Korvo window in a third namespace, joins with
the code and the two play a whole game. Then: nobody else was let in; what
was no Hello was answered Refuse 2 and never counted as a guess; and no
address had more wrong codes answered than the door allows in that time
(two at once, then each after a wait that doubles).
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_strangers.py korvo     (77: a tool or root is missing)"""
import json
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
import netns  # noqa: E402
from harness import check, ok  # noqa: E402

KORVO = os.path.abspath(sys.argv[1])
need = netns.missing()
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)
harness.need_programs(KORVO)

V4 = [f"198.51.100.{100 + i}" for i in range(36)]
V6 = [f"2001:db8::1:{i + 1}" for i in range(4)]  # one /64: the door counts them as one

work = harness.workdir("strangers")
procs = []
crowd = None
try:
    with netns.TestNet(hosts="abc") as net:
        for a in V4:
            net.ip("c", "addr", "add", a + "/24", "dev", "eth0")
        for a in V6:
            net.ip("c", "addr", "add", a + "/64", "dev", "eth0", "nodad")

        def let_in_crowd(port):
            global crowd
            crowd = net.start("c", [sys.executable, os.path.join(os.path.dirname(__file__), "strangers.py"),
                                    netns.A_ADDR, str(port), *V4, *V6], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            procs.append(crowd)
            assert crowd.stdout.readline().strip() == "started"
            time.sleep(4)  # the door full of them before the friend calls
            ok(f"{len(V4)} strangers' addresses at the host's door")

        H, J, players = game.pair(KORVO, KORVO, work, host_prefix=net.prefix("a"), join_prefix=net.prefix("b"),
                                  address=netns.A_ADDR, before_join=let_in_crowd)
        procs += players
        game.place(H, J)
        ok("the friend is in, whatever the strangers do")
        game.play(H, J)
        time.sleep(2)
        J.capture()
        check([game.shows_shot(game.left, c, 1, True)(J) for c in (1, 2, 3, 4)] == [True, False, True, True],
              "a whole game played: the friend's fleet sunk, each shot on its board once")
        crowd.stdin.close()
        report = json.loads(crowd.stdout.readline())
        crowd.wait(timeout=10)
        game.end([(J, players[1]), (H, players[0])])
except BaseException:
    harness.show_stderr(work, ("host", "join"))
    raise
finally:
    harness.cleanup(work, procs)

seconds = report["seconds"]
wrong = report["wrong"]
total = sum(len(v) for v in wrong.values())
most = max(len(v) for v in wrong.values())
# Two at once, then after 1, 2, 4 ... s: within T seconds at most 2 + 1 + log2(T).
allowed = 3 + int(math.log2(max(seconds, 1)))
print(f"figure: {total} wrong codes answered from {len(wrong)} addresses in {seconds:.0f} s "
      f"(at most {most} from one; the door allows {allowed})", flush=True)
print("refusals of the rest:", report["refused"], flush=True)
check(report["welcomed"] == 0, "no stranger was let in")
check(total > 0 and most <= allowed, f"no address guessed faster than the door allows ({most} <= {allowed})")
not_hello = {k: n for k, n in report["refused"].items() if "after" in k}
check(not_hello and all(k.startswith("0302") or k.startswith("closed") or k.startswith("0303")
                        for k in not_hello), "what was no Hello: Refuse 2 (or closed, too large), never a wrong code")
check(any(k.startswith("0302") for k in not_hello), "junk and text answered Refuse 2")
print("a crowd of strangers at the host's door: all passed")
