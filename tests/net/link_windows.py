#!/usr/bin/env python3
"""Two real Korvo windows (or a window and the Windows edition under Wine)
play a whole link game over the loopback, driven by clicks and keys as two
players would, both screens read: board size 5 (a boat of one square and
one of two), both fleets placed by keys at A1 and C1-D1, the host first,
each side firing A1, B1, C1, D1 in turn; after every shot the shooter's
right board and the partner's left board show it; the host sinks the
joiner's fleet with its fourth shot; F5 ends both with code 0.
Run inside an X server (tests/net/link_windows.sh starts one).
usage: link_windows.py HOST_PROGRAM JOIN_PROGRAM [KORVO_SERVER]   (a .exe runs under Wine)
With KORVO_SERVER the two meet through that relay (--relay ws://...) and
the joiner types only the code the host prints."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window import GREY, HIT, SHIP, Window, find_windows  # noqa: E402

HOST_EXE, JOIN_EXE = (os.path.abspath(p) for p in sys.argv[1:3])
RELAY_SERVER = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""


def left(c, r):  # centre of square (c, r) of the player's own board, board size 5
    return 101 + 20 * c, 111 + 20 * r


def right(c, r):  # the partner's water
    return 421 + 20 * c, 111 + 20 * r


def start(exe, args, work):
    os.makedirs(work)
    name = os.path.basename(exe)
    shutil.copy(exe, os.path.join(work, name))
    with open(os.path.join(work, "Korvo.Cfg"), "wb") as f:
        f.write(b"\x05\x00")  # board size 5, sound off
    argv = (["wine", name] if name.endswith(".exe") else ["./" + name]) + args
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", WINEDEBUG="-all")
    return subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=open(work + "/stderr", "w"),
                            text=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


work = tempfile.mkdtemp(prefix="korvo-link-windows-")
os.environ.setdefault("WINEPREFIX", os.path.join(work, "wine"))
procs = []
try:
    port = free_port()
    if RELAY_SERVER:
        server = subprocess.Popen([RELAY_SERVER, "--address", "127.0.0.1", "--port", str(port)])
        procs.append(server)
        relay = f"ws://127.0.0.1:{port}/relay"
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        host = start(HOST_EXE, ["--host", "--relay", relay], work + "/host")
    else:
        host = start(HOST_EXE, ["--host", str(port)], work + "/host")
    procs.append(host)
    line = host.stdout.readline().split()
    print("host says:", " ".join(line))
    if RELAY_SERVER:
        assert len(line) >= 3 and line[0] == "127.0.0.1" and line[1] == "code", line
        code = line[2]
        join_args = ["--join", code, "--relay", relay]
    else:
        assert len(line) >= 4 and line[1] == str(port) and line[2] == "code", line
        code = line[3]
        join_args = ["--join", f"127.0.0.1:{port}", code]
    (hid,) = find_windows(1, timeout=60)
    joiner = start(JOIN_EXE, join_args, work + "/join")
    procs.append(joiner)
    ids = find_windows(2, timeout=60)
    jid = next(i for i in ids if i != hid)
    H, J = Window(hid, "host"), Window(jid, "joiner")
    # Side by side, so that neither covers the other.
    subprocess.run(["xdotool", "windowmove", hid, "0", "0"])
    subprocess.run(["xdotool", "windowmove", jid, "1300", "0"])
    time.sleep(0.5)
    for w in (H, J):
        w.geometry()
        w.wait("placing its fleet (first boat at A1)", lambda w: w.colour(*left(1, 1)) == SHIP, timeout=60)

    # Each places its boats by keys: one square at A1, two at C1-D1.
    fleet = [(1, 1), (3, 1), (4, 1)]
    for w in (H, J):
        w.keys("Return")
        w.keys("Right", "Right", "Return")
        w.wait("fleet placed", lambda w: all(w.colour(*left(c, r)) == SHIP for c, r in fleet)
               and w.colour(*left(2, 1)) == GREY)

    def shows_shot(board, c, r, hit):
        def test(w):
            x, y = board(c, r)
            if hit:
                return w.colour(x, y) == HIT
            return w.blueish(x - 7, y - 7, x + 7, y + 7) and w.colour(x, y) != HIT
        return test

    # The host fires first; the turns alternate; each shot is seen on both screens.
    order = [(H, J, 1, 1, True), (J, H, 1, 1, True), (H, J, 2, 1, False), (J, H, 2, 1, False),
             (H, J, 3, 1, True), (J, H, 3, 1, True), (H, J, 4, 1, True)]
    for shooter, target, c, r, hit in order:
        t0 = time.monotonic()
        deadline = t0 + 30
        # The shooter's turn comes when its partner's last shot has been
        # shown: click until the mark appears.
        while True:
            shooter.click(*right(c, r))
            try:
                shooter.wait(f"its shot at {'ABCDE'[c - 1]}{r} is a {'hit' if hit else 'miss'}",
                             shows_shot(right, c, r, hit), timeout=3)
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
        target.wait(f"the partner's shot at {'ABCDE'[c - 1]}{r} on its own board",
                    shows_shot(left, c, r, hit))

    # The host has won; both still show both fleets' marks; F5 ends each.
    time.sleep(3)
    H.save(work + "/host-end.png")
    J.save(work + "/join-end.png")
    if os.environ.get("KORVO_PICTURES"):
        for side in ("host", "join"):
            shutil.copy(f"{work}/{side}-end.png", os.path.join(os.environ["KORVO_PICTURES"], f"{side}-end.png"))
    for w, p in ((H, host), (J, joiner)):
        for _ in range(20):
            w.keys("F5")
            try:
                p.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
        assert p.poll() == 0, f"{w.name}: exit code {p.poll()}"
        print(f"ok: {w.name}: F5 ends it with code 0")
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)
print("link game between two windows: all passed")
