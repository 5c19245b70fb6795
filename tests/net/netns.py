"""Test hosts in network namespaces of their own (two, "a" and "b", or more),
joined over a bridge in one more: each has an IPv4 and an IPv6 address;
delay and jitter on host b's link (vde_switch and wirefilter, since this
kernel has no netem), loss and partitions between a and b, and any one
host's network cut off (nftables). Nothing leaves the namespaces made here.

    with TestNet(delay_ms=150, jitter_ms=50) as net:
        p = net.start("a", [program, ...])   # a Popen in host a
        net.partition(True)
    with TestNet(hosts="sab") as net:     # three hosts
        net.cut("b", True)

Needs root, ip, nft, ping, vde_switch and wirefilter; missing() names what is not
there."""
import os
import shutil
import subprocess
import tempfile
import time

# Documentation addresses: inside these namespaces only. Host number i
# (a 1, b 2, ...) has 198.51.100.i and 2001:db8::i.
HOSTS = "abcdefgh"
ADDR = {h: f"198.51.100.{i + 1}" for i, h in enumerate(HOSTS)}
ADDR6 = {h: f"2001:db8::{i + 1}" for i, h in enumerate(HOSTS)}
A_ADDR, B_ADDR = ADDR["a"], ADDR["b"]
A6_ADDR, B6_ADDR = ADDR6["a"], ADDR6["b"]


def missing():
    need = [t for t in ("ip", "nft", "ping", "vde_switch", "wirefilter") if not shutil.which(t)]
    if os.geteuid() != 0:
        need.append("root")
    if not os.path.exists("/dev/net/tun"):
        need.append("/dev/net/tun")
    return need


def run(*argv, check=True):
    return subprocess.run(argv, check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class TestNet:
    def __init__(self, delay_ms=0, jitter_ms=0, hosts="ab"):
        self.delay_ms, self.jitter_ms = delay_ms, jitter_ms
        self.hosts = hosts
        tag = f"kv{os.getpid() % 100000}"
        # "sw": the namespace of the bridge, no host's.
        self.ns = {h: tag + h for h in hosts}
        self.ns["sw"] = tag + "sw"
        self.procs = []
        self.dir = tempfile.mkdtemp(prefix="korvo-net-")

    def _in(self, ns, *argv, check=True):
        return run("ip", "netns", "exec", self.ns[ns], *argv, check=check)

    def __enter__(self):
        try:
            self._up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _up(self):
        for ns in self.ns.values():
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        s = self.ns["sw"]
        run("ip", "-n", s, "link", "add", "br0", "type", "bridge")
        for h in self.hosts:
            run("ip", "link", "add", "s" + h, "netns", s, "type", "veth", "peer", "name", "eth0",
                "netns", self.ns[h])
            run("ip", "-n", self.ns[h], "addr", "add", ADDR[h] + "/24", "dev", "eth0")
            run("ip", "-n", self.ns[h], "addr", "add", ADDR6[h] + "/64", "dev", "eth0", "nodad")
            run("ip", "-n", self.ns[h], "link", "set", "eth0", "up")
            if h != "b" or not self.delay_ms:
                run("ip", "-n", s, "link", "set", "s" + h, "master", "br0")
        if self.delay_ms:
            # b's link: sb and tapa on a bridge of their own; vde_switch on
            # tapa, wirefilter between it and tapb, tapb on the network's
            # bridge. wirefilter delays both ways.
            run("ip", "-n", s, "link", "add", "brb", "type", "bridge")
            run("ip", "-n", s, "link", "set", "sb", "master", "brb")
            for tap, br in (("tapa", "brb"), ("tapb", "br0")):
                run("ip", "-n", s, "tuntap", "add", tap, "mode", "tap")
                run("ip", "-n", s, "link", "set", tap, "master", br)
                run("ip", "-n", s, "link", "set", tap, "up")
            run("ip", "-n", s, "link", "set", "brb", "up")
            sock = os.path.join(self.dir, "switch")
            self._spawn("sw", ["vde_switch", "--hub", "--tap", "tapa", "--sock", sock], "vde_switch.log")
            for _ in range(100):
                if os.path.exists(os.path.join(sock, "ctl")):
                    break
                time.sleep(0.05)
            delay = f"{self.delay_ms}+{self.jitter_ms}" if self.jitter_ms else str(self.delay_ms)
            self._spawn("sw", ["wirefilter", "-v", sock + ":tap://tapb", "-d", delay], "wirefilter.log")
        run("ip", "-n", s, "link", "set", "br0", "up")
        for h in self.hosts:
            run("ip", "-n", s, "link", "set", "s" + h, "up")
        # Static neighbours: no ARP or neighbour discovery delayed or lost
        # to the tests' faults.
        macs = {h: self._in(h, "cat", "/sys/class/net/eth0/address").stdout.strip() for h in self.hosts}
        for h in self.hosts:
            for other in self.hosts:
                if other != h:
                    for peer in (ADDR[other], ADDR6[other]):
                        run("ip", "-n", self.ns[h], "neigh", "replace", peer, "lladdr", macs[other], "dev", "eth0",
                            "nud", "permanent")
        self._wait_reachable()

    def _spawn(self, ns, argv, log):
        out = open(os.path.join(self.dir, log), "w")
        # Its standard input stays open for as long as the network is up.
        p = subprocess.Popen(["ip", "netns", "exec", self.ns[ns], *argv], stdin=subprocess.PIPE,
                             stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def _wait_reachable(self):
        first = self.hosts[0]
        for h in self.hosts[1:]:
            for addr in (ADDR[first], ADDR6[first]):
                for _ in range(50):
                    if self._in(h, "ping", "-c1", "-W1", addr, check=False).returncode == 0:
                        break
                    time.sleep(0.1)
                else:
                    raise RuntimeError(f"the test network does not carry packets from {h} to {addr}")

    def start(self, host, argv, **kw):
        """argv run in that host ("a", "b", ...); a Popen."""
        return subprocess.Popen(["ip", "netns", "exec", self.ns[host], *argv], **kw)

    def ip(self, host, *args):
        """ip(8) with args in that host."""
        return run("ip", "-n", self.ns[host], *args)

    def prefix(self, host):
        return ["ip", "netns", "exec", self.ns[host]]

    def ping_ms(self, count=5):
        """Median round trip from b to a, by ICMP."""
        out = self._in("b", "ping", "-c", str(count), "-i", "0.2", A_ADDR, check=False).stdout
        times = sorted(float(w.split("=")[1]) for w in out.split() if w.startswith("time="))
        return times[len(times) // 2] if times else None

    def _rules(self, host, table, body):
        """nftables' table in host: body(direction) the rules of its input
        ("in") and output ("out") chains; None: the table gone."""
        self._in(host, "nft", "delete", "table", "inet", table, check=False)
        if body:
            script = (f"table inet {table} {{\n"
                      f" chain in {{\n  type filter hook input priority 0;\n  {body('in')}\n }}\n"
                      f" chain out {{\n  type filter hook output priority 0;\n  {body('out')}\n }}\n}}\n")
            subprocess.run(["ip", "netns", "exec", self.ns[host], "nft", "-f", "-"], input=script, text=True,
                           check=True)

    @staticmethod
    def _to_b(way, action):
        d = "saddr" if way == "in" else "daddr"
        return f"ip {d} {B_ADDR} {action}\n  ip6 {d} {B6_ADDR} {action}"

    def partition(self, on):
        """Every packet between a and b dropped (on) or none (off), IPv4 and IPv6."""
        self._rules("a", "korvo_test", (lambda way: self._to_b(way, "drop")) if on else None)

    def loss(self, percent):
        """That share of the packets between a and b dropped, each way."""
        self._rules("a", "korvo_test", (lambda way: self._to_b(way, f"numgen random mod 100 < {percent} drop"))
                    if percent else None)

    def cut(self, host, on):
        """The host's network cut off (on: nothing in or out but its own
        loopback) or back (off)."""
        self._rules(host, "korvo_cut", (lambda way: f"{'iifname' if way == 'in' else 'oifname'} \"eth0\" drop")
                    if on else None)

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        for ns in self.ns.values():
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False
