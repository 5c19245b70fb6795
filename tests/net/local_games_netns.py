#!/usr/bin/env python3
"""Games on this network (DNS-SD through Avahi) between real Korvo windows in
two network namespaces of the test's own (netns.py), each with its own
D-Bus system bus and Avahi daemon:
  - a host (korvo --host, its name Bob) announces its game; in the other
    namespace korvo --list prints it (it looks for 3 s), and a joiner's
    window lists it under F9 2 as "1 Bob, size 5", joins by pressing 1 and
    typing the code: both windows go to the placement;
  - a second host (Eva) is listed, and once it has ended it is gone from
    the list;
  - with the joiner's Avahi daemon stopped, korvo --list says so in one
    line, and so does F9 2, where the address typed at once joins as ever.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: local_games_netns.py KORVO"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
import netns  # noqa: E402
from window import Window, find_windows  # noqa: E402

KORVO = os.path.abspath(sys.argv[1])
harness.need_programs(KORVO)
need = netns.missing() + [t for t in ("dbus-daemon", "avahi-daemon") if not shutil.which(t)]
if need:
    print("SKIP: missing " + ", ".join(need) + " (make test installs the tools)")
    sys.exit(77)

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONF = """[server]
host-name=korvo-{host}
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


class Daemons:
    """A system bus and an Avahi daemon in one namespace; the bus's address for
    the programs started there."""

    def __init__(self, net, host, work):
        self.net, self.host = net, host
        d = os.path.join(work, "avahi-" + host)
        os.makedirs(d)
        self.bus = os.path.join(d, "bus")
        with open(os.path.join(d, "bus.conf"), "w") as f:
            f.write(BUS_CONF.format(path=self.bus))
        with open(os.path.join(d, "avahi.conf"), "w") as f:
            f.write(AVAHI_CONF.format(host=host))
        self.dir = d
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + self.bus)
        self.dbus = net.start(host, ["dbus-daemon", "--nofork", "--config-file", os.path.join(d, "bus.conf")],
                              stdout=open(os.path.join(d, "dbus.log"), "w"), stderr=subprocess.STDOUT)
        for _ in range(100):
            if os.path.exists(self.bus):
                break
            time.sleep(0.05)
        self.avahi = None
        self.start_avahi()

    def start_avahi(self):
        # Its pid file and socket in a folder of this namespace's own
        # (ip netns exec gives each command a mount namespace of its own).
        os.makedirs("/run/avahi-daemon", exist_ok=True)
        self.avahi = self.net.start(
            self.host, ["sh", "-c", "mount -t tmpfs korvo-test /run/avahi-daemon && exec avahi-daemon --no-drop-root "
                        "--no-chroot --no-rlimits -f " + os.path.join(self.dir, "avahi.conf")],
            env=self.env, stdout=open(os.path.join(self.dir, "avahi.log"), "a"), stderr=subprocess.STDOUT)
        for _ in range(100):
            out = subprocess.run(self.net.prefix(self.host) + ["dbus-send", "--system", "--print-reply",
                                 "--dest=org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server.GetState"],
                                 env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            if "int32 2" in out:  # running
                return
            time.sleep(0.1)
        raise AssertionError(f"the Avahi daemon in {self.host} did not start: " + open(os.path.join(self.dir, "avahi.log")).read())

    def stop_avahi(self):
        self.avahi.terminate()
        self.avahi.wait(timeout=10)

    def stop(self):
        for p in (self.avahi, self.dbus):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()


def listing(net, daemons, host="b"):
    """korvo --list in that namespace: (exit code, text, seconds it took)."""
    t0 = time.monotonic()
    r = subprocess.run(net.prefix(host) + [KORVO, "--list"], env=daemons.env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=30)
    return r.returncode, r.stdout, time.monotonic() - t0


def host_game(net, daemons, work, name, port):
    p = game.start(KORVO, ["--host", str(port)], work, prefix=net.prefix("a"),
                   env={"KORVO_NAME": name, "DBUS_SYSTEM_BUS_ADDRESS": daemons.env["DBUS_SYSTEM_BUS_ADDRESS"]})
    line = p.stdout.readline().split()
    assert len(line) == 3 and line[1] == str(port), line
    return p, line[2]


def windows_of(host_proc, net, daemons, work):
    """The host's window, then a joiner's window (a game of its own) in b:
    (H, J, joiner's Popen), side by side, the joiner placing its own fleet."""
    hid = find_windows(1, timeout=60)[0]
    joiner = game.start(KORVO, [], work, prefix=net.prefix("b"),
                        env={"DBUS_SYSTEM_BUS_ADDRESS": daemons.env["DBUS_SYSTEM_BUS_ADDRESS"]})
    jid = next(i for i in find_windows(2, timeout=60) if i != hid)
    subprocess.run(["xdotool", "windowmove", hid, "0", "0"])
    subprocess.run(["xdotool", "windowmove", jid, "1300", "0"])
    time.sleep(0.5)
    H, J = Window(hid, "host"), Window(jid, "joiner")
    for w in (H, J):
        w.geometry()
    J.wait("its own game, placing", game.placing, timeout=60)
    return H, J, joiner


def linked(H, J, host_waiting, own_prompt):
    """Both in the link game's placement: the host's line is no longer its
    wait, the joiner's the placement's prompt again."""
    H.wait("linked: the host's wait is over, placing", lambda w: game.status_pixels(w) != host_waiting
           and game.placing(w), timeout=30)
    J.wait("linked: the joiner placing the link game's fleet", lambda w: game.status_pixels(w) == own_prompt
           and game.placing(w), timeout=30)


work = harness.workdir("local-games")
procs, daemons = [], []
try:
    with netns.TestNet() as net:
        da, db = Daemons(net, "a", work), Daemons(net, "b", work)
        daemons += [da, db]
        known = set(find_windows(0))

        # Bob hosts; b lists it within the 3 s korvo --list looks.
        port = game.free_port()
        bob, code = host_game(net, da, work + "/bob", "Bob", port)
        procs.append(bob)
        rc, out, secs = listing(net, db)
        print(out, end="", flush=True)
        harness.check(rc == 0 and f"1 Bob, size 5, {netns.A_ADDR} port {port}" in out,
                      f"korvo --list in the other namespace prints Bob's game (exit {rc})")
        print(f"figure: korvo --list took {secs:.1f} s", flush=True)

        # The joiner's window: F9 2 lists it, 1 picks it, the code joins.
        H, J, joiner = windows_of(bob, net, db, work + "/join")
        procs.append(joiner)
        H.capture()
        J.capture()
        waiting, prompt = game.status_pixels(H), game.status_pixels(J)
        J.keys("F9")
        J.keys("2")
        J.wait("a line of games in its status line", lambda w: game.status_pixels(w) != prompt, timeout=10)
        time.sleep(3)
        J.save(os.path.join(os.environ.get("KORVO_PICTURES", work), "joiner-list.png"))
        J.keys("1")
        time.sleep(0.5)
        J.type(code)
        J.keys("Return")
        linked(H, J, waiting, prompt)
        # A host whose partner is in no longer announces its game.
        rc, out, _ = listing(net, db)
        harness.check("Bob" not in out, "a host whose partner is in is not listed: " + out.strip())
        game.end([(J, joiner), (H, bob)])
        procs.clear()

        # Eva hosts and is listed; once she has ended, she is gone.
        port = game.free_port()
        eva, code = host_game(net, da, work + "/eva", "Eva", port)
        procs.append(eva)
        rc, out, _ = listing(net, db)
        harness.check("1 Eva, size 5" in out, "Eva's game is listed: " + out.strip())
        eva.terminate()
        eva.wait(timeout=10)
        rc, out, _ = listing(net, db)
        harness.check(rc == 0 and "Eva" not in out, "a host that ended is gone from the list: " + out.strip())

        # No daemon on the joiner's side: the list says so; an address joins.
        db.stop_avahi()
        rc, out, _ = listing(net, db)
        harness.check(rc == 1 and out.strip() == "Games on this network: no Avahi daemon runs here",
                      "korvo --list without a daemon says so in one line: " + out.strip())
        port = game.free_port()
        ann, code = host_game(net, da, work + "/ann", "Ann", port)
        procs.append(ann)
        H, J, joiner = windows_of(ann, net, db, work + "/join2")
        procs.append(joiner)
        H.capture()
        J.capture()
        waiting, prompt = game.status_pixels(H), game.status_pixels(J)
        J.keys("F9")
        J.keys("2")
        # "No games listed: no Avahi daemon runs here   type an address : ",
        # and the address typed at once, as ever.
        J.type(f"{netns.A_ADDR}:{port}")
        J.keys("Return")
        J.type(code)
        J.keys("Return")
        linked(H, J, waiting, prompt)
        game.end([(J, joiner), (H, ann)])
        procs.clear()
except BaseException:
    harness.show_stderr(work, ("bob", "join", "eva", "ann", "join2"))
    for d in daemons:
        for log in ("avahi.log", "dbus.log"):
            try:
                print(f"--- {d.host} {log}:\n" + open(os.path.join(d.dir, log)).read()[-3000:])
            except OSError:
                pass
    raise
finally:
    for d in daemons:
        d.stop()
    harness.cleanup(work, procs)
print("games on this network: all passed")
