#!/usr/bin/env python3
"""The desktop link between two test hosts in namespaces of their own (see
netns.py), one end in each:
  - 150 ms +- 50 ms each way (300 ms round trip): messages flow, in order;
  - and a tenth of the packets lost as well: every message still arrives;
  - a 20 s partition: silence while it lasts, nothing lost, no end seen;
    afterwards what was sent during it arrives and the link carries on;
  - a partition during which both ends close (as a game gives up): each
    ends at once, and the host's port takes a new partner afterwards;
  - the same over IPv6: the joiner gives the host's address as a literal in
    brackets with the port; messages flow, a short partition holds them
    back, and they arrive after it.
usage: link_netns.py korvo_link_peer       (77: a tool or root is missing)"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from peer import Peer  # noqa: E402

PEER = sys.argv[1]


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what, flush=True)


need = netns.missing()
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)

with netns.TestNet(delay_ms=150, jitter_ms=50) as net:
    rtt = net.ping_ms(10)
    print(f"figure: ICMP round trip b -> a {rtt} ms")
    check(rtt and rtt >= 200, "the network delays as asked")

    host = Peer(net.prefix("a") + [PEER, "host", "0", "--echo"], "host in a")
    port = int(host.expect("listening").split()[2])
    join = Peer(net.prefix("b") + [PEER, "join", f"{netns.A_ADDR}:{port}"], "join in b")
    join.expect("connected", timeout=10)
    host.expect("connected", timeout=10)

    # Messages flow at 300 ms round trip, each echoed, in order.
    t0 = time.monotonic()
    for i in range(20):
        join.say(f"send m{i}")
    got = [join.expect("message", timeout=10) for _ in range(20)]
    check(got == [f"message m{i}" for i in range(20)], "20 messages there and back, in order")
    print(f"figure: 20 messages there and back in {time.monotonic() - t0:.2f} s")

    # A tenth of the packets lost on top.
    net.loss(10)
    for i in range(30):
        join.say(f"send l{i}")
    got = [join.expect("message", timeout=60) for _ in range(30)]
    check(got == [f"message l{i}" for i in range(30)], "with 10 % loss all 30 arrive, in order")
    net.loss(0)

    # A 20 s partition: silence, then what was sent meanwhile, then on as before.
    host.drain()
    net.partition(True)
    t0 = time.monotonic()
    join.say("send during")
    host.say("send from the host during")
    join.quiet(19.5)
    host.quiet(0.1)
    net.partition(False)
    healed = time.monotonic()
    check(t0 + 19 < healed, "20 s of silence while partitioned, no end seen")
    got = {join.expect("message", timeout=60), join.expect("message", timeout=60)}
    check(got == {"message during", "message from the host during"},
          "after it, what both sent during the partition arrives")
    print(f"figure: 20 s partition: the link carried again {time.monotonic() - healed:.1f} s after it ended")
    join.say("send after")
    check(join.expect("message", timeout=10) == "message after", "and the link carries on")

    # Both ends give up during a partition: each closes at once; the host's
    # port, listened on anew, takes the next partner once the network is back.
    net.partition(True)
    join.say("send lost")
    time.sleep(1)
    for p in (join, host):
        t0 = time.monotonic()
        check(p.end(timeout=5) == 0 and time.monotonic() - t0 < 2, f"{p.name} closes at once while partitioned")
    net.partition(False)
    host = Peer(net.prefix("a") + [PEER, "host", str(port), "--echo"], "host in a again")
    check(host.expect("listening").split()[2] == str(port), "the same port listens again")
    join = Peer(net.prefix("b") + [PEER, "join", f"{netns.A_ADDR}:{port}"], "join in b again")
    join.expect("connected", timeout=10)
    join.say("send again")
    check(join.expect("message", timeout=10) == "message again", "a new partner gets through")
    join.end()
    host.end()

    # IPv6 between the namespaces, by a literal in brackets.
    host = Peer(net.prefix("a") + [PEER, "host", "0", "--echo"], "host in a (IPv6)")
    port = int(host.expect("listening").split()[2])
    join = Peer(net.prefix("b") + [PEER, "join", f"[{netns.A6_ADDR}]:{port}"], "join in b by IPv6")
    join.expect("connected", timeout=10)
    host.expect("connected", timeout=10)
    for i in range(5):
        join.say(f"send v{i}")
    got = [join.expect("message", timeout=10) for _ in range(5)]
    check(got == [f"message v{i}" for i in range(5)], f"joined at [{netns.A6_ADDR}]:{port}: 5 messages in order")
    net.partition(True)
    join.say("send v6 during")
    join.quiet(3)
    net.partition(False)
    check(join.expect("message", timeout=30) == "message v6 during",
          "a partition holds IPv6 back too, and what was sent arrives after it")
    join.end()
    host.end()
print("link in network namespaces: all passed")
