#!/usr/bin/env python3
"""Two real Korvo windows (or a window and the Windows edition under Wine)
play a whole link game over the loopback, driven by clicks and keys as two
players would, both screens read: board size 5 (a boat of one square and
one of two), both fleets placed by keys at A1 and C1-D1, the host first,
each side firing A1, B1, C1, D1 in turn; after every shot the shooter's
right board and the partner's left board show it; the host sinks the
joiner's fleet with its fourth shot; F5 ends both with code 0 (the joiner
first: a Wine window whose neighbour has just closed takes no keys until it
is focused anew).
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_windows.py HOST_PROGRAM JOIN_PROGRAM   (a .exe runs under Wine)"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402

HOST_EXE, JOIN_EXE = (os.path.abspath(p) for p in sys.argv[1:3])
for exe in (HOST_EXE, JOIN_EXE):
    if not os.path.exists(exe) or (exe.endswith(".exe") and not shutil.which("wine")):
        print(f"SKIP: no {exe}, or no Wine for it (make test builds and installs them)")
        sys.exit(77)

work = tempfile.mkdtemp(prefix="korvo-link-windows-")
os.environ.setdefault("WINEPREFIX", os.path.join(work, "wine"))
procs = []
try:
    H, J, procs = game.pair(HOST_EXE, JOIN_EXE, work)
    game.place(H, J)
    # The host fires first; the turns alternate; each shot is seen on both screens.
    for shooter, target, c, r, hit in [(H, J, 1, 1, True), (J, H, 1, 1, True), (H, J, 2, 1, False),
                                       (J, H, 2, 1, False), (H, J, 3, 1, True), (J, H, 3, 1, True),
                                       (H, J, 4, 1, True)]:
        game.fire(shooter, target, c, r, hit)
    # The host has won; F5 ends each.
    time.sleep(3)
    if os.environ.get("KORVO_PICTURES"):
        for w in (H, J):
            w.save(os.path.join(os.environ["KORVO_PICTURES"], f"{w.name}-end.png"))
    game.end([(J, procs[1]), (H, procs[0])])
except BaseException:
    for side in ("host", "join"):
        if os.path.exists(f"{work}/{side}/stderr"):
            print(f"--- {side} stderr ---\n" + open(f"{work}/{side}/stderr", errors="replace").read()[-1500:])
    raise
finally:
    game.stop(procs)
    shutil.rmtree(work, ignore_errors=True)
print("link game between two windows: all passed")
