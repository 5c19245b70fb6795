"""Two test hosts in network namespaces of their own, joined over a bridge in
a third: delay and jitter on the second host's link (vde_switch and
wirefilter, since this kernel has no netem), loss and partitions on the
first host's (nftables). Nothing leaves the namespaces made here.

    with TestNet(delay_ms=150, jitter_ms=50) as net:
        p = net.start("a", [program, ...])   # a Popen in host a
        net.partition(True)

Needs root, ip, nft, ping, vde_switch and wirefilter; missing() names what is not
there."""
import os
import shutil
import subprocess
import tempfile
import time

A_ADDR = "198.51.100.1"  # documentation addresses: inside these namespaces only
B_ADDR = "198.51.100.2"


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
    def __init__(self, delay_ms=0, jitter_ms=0):
        self.delay_ms, self.jitter_ms = delay_ms, jitter_ms
        tag = f"kv{os.getpid() % 100000}"
        self.ns = {"a": tag + "a", "b": tag + "b", "s": tag + "s"}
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
        s = self.ns["s"]
        run("ip", "-n", s, "link", "add", "br0", "type", "bridge")
        for h, addr in (("a", A_ADDR), ("b", B_ADDR)):
            run("ip", "link", "add", "s" + h, "netns", s, "type", "veth", "peer", "name", "eth0",
                "netns", self.ns[h])
            run("ip", "-n", self.ns[h], "addr", "add", addr + "/24", "dev", "eth0")
            run("ip", "-n", self.ns[h], "link", "set", "eth0", "up")
        run("ip", "-n", s, "link", "set", "sa", "master", "br0")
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
            self._spawn("s", ["vde_switch", "--hub", "--tap", "tapa", "--sock", sock], "vde_switch.log")
            for _ in range(100):
                if os.path.exists(os.path.join(sock, "ctl")):
                    break
                time.sleep(0.05)
            delay = f"{self.delay_ms}+{self.jitter_ms}" if self.jitter_ms else str(self.delay_ms)
            self._spawn("s", ["wirefilter", "-v", sock + ":tap://tapb", "-d", delay], "wirefilter.log")
        else:
            run("ip", "-n", s, "link", "set", "sb", "master", "br0")
        run("ip", "-n", s, "link", "set", "br0", "up")
        for v in ("sa", "sb"):
            run("ip", "-n", s, "link", "set", v, "up")
        # Static neighbours: no ARP delayed or lost to the tests' faults.
        for h, other, peer in (("a", "b", B_ADDR), ("b", "a", A_ADDR)):
            mac = self._in(other, "cat", "/sys/class/net/eth0/address").stdout.strip()
            run("ip", "-n", self.ns[h], "neigh", "replace", peer, "lladdr", mac, "dev", "eth0", "nud", "permanent")
        self._wait_reachable()

    def _spawn(self, ns, argv, log):
        out = open(os.path.join(self.dir, log), "w")
        # Its standard input stays open for as long as the network is up.
        p = subprocess.Popen(["ip", "netns", "exec", self.ns[ns], *argv], stdin=subprocess.PIPE,
                             stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def _wait_reachable(self):
        for _ in range(50):
            if self._in("b", "ping", "-c1", "-W1", A_ADDR, check=False).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("the test network does not carry packets")

    def start(self, host, argv, **kw):
        """argv run in host "a" or "b"; a Popen."""
        return subprocess.Popen(["ip", "netns", "exec", self.ns[host], *argv], **kw)

    def prefix(self, host):
        return ["ip", "netns", "exec", self.ns[host]]

    def ping_ms(self, count=5):
        """Median round trip from b to a, by ICMP."""
        out = self._in("b", "ping", "-c", str(count), "-i", "0.2", A_ADDR, check=False).stdout
        times = sorted(float(w.split("=")[1]) for w in out.split() if w.startswith("time="))
        return times[len(times) // 2] if times else None

    def _rules(self, body):
        self._in("a", "nft", "delete", "table", "inet", "korvo_test", check=False)
        if body:
            script = ("table inet korvo_test {\n"
                      f" chain in {{\n  type filter hook input priority 0;\n  {body('saddr')}\n }}\n"
                      f" chain out {{\n  type filter hook output priority 0;\n  {body('daddr')}\n }}\n}}\n")
            subprocess.run(["ip", "netns", "exec", self.ns["a"], "nft", "-f", "-"], input=script, text=True,
                           check=True)

    def partition(self, on):
        """Every packet between a and b dropped (on) or none (off)."""
        self._rules((lambda d: f"ip {d} {B_ADDR} drop") if on else None)

    def loss(self, percent):
        """That share of the packets between a and b dropped, each way."""
        self._rules((lambda d: f"ip {d} {B_ADDR} numgen random mod 100 < {percent} drop") if percent else None)

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        for ns in self.ns.values():
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False
