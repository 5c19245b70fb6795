#!/usr/bin/env python3
"""Two real Korvo windows play a whole link game through korvo-server on
the loopback: the host (korvo --host --relay URL) prints the relay's name
and the room's code, the joiner gives only that code (korvo --join CODE
--relay URL); then as link_windows.py: fleets by keys, shots by clicks,
both screens read, F5 ends both with code 0.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: link_windows_relay.py KORVO KORVO_SERVER"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
from window import Window, find_windows  # noqa: E402

EXE, SERVER = (os.path.abspath(p) for p in sys.argv[1:3])
work = tempfile.mkdtemp(prefix="korvo-link-relay-")
procs = []
try:
    port = game.free_port()
    server = subprocess.Popen([SERVER, "--address", "127.0.0.1", "--port", str(port)], stderr=subprocess.DEVNULL)
    procs.append(server)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    relay = f"ws://127.0.0.1:{port}/relay"
    known = set(find_windows(0))
    host = game.start(EXE, ["--host", "--relay", relay], work + "/host")
    procs.append(host)
    line = host.stdout.readline().split()
    print("host says:", " ".join(line), flush=True)
    assert len(line) == 2 and line[0] == "127.0.0.1" and len(line[1]) == 6, line  # the relay, the code
    hid = next(i for i in find_windows(len(known) + 1, timeout=60) if i not in known)
    joiner = game.start(EXE, ["--join", line[1], "--relay", relay], work + "/join")
    procs.append(joiner)
    jid = next(i for i in find_windows(len(known) + 2, timeout=60) if i != hid and i not in known)
    subprocess.run(["xdotool", "windowmove", hid, "0", "0"])
    subprocess.run(["xdotool", "windowmove", jid, "1300", "0"])
    time.sleep(0.5)
    H, J = Window(hid, "host"), Window(jid, "joiner")
    for w in (H, J):
        w.geometry()
    game.place(H, J)
    for shooter, target, c, r, hit in [(H, J, 1, 1, True), (J, H, 1, 1, True), (H, J, 2, 1, False),
                                       (J, H, 2, 1, False), (H, J, 3, 1, True), (J, H, 3, 1, True),
                                       (H, J, 4, 1, True)]:
        game.fire(shooter, target, c, r, hit)
    time.sleep(3)
    game.end([(J, joiner), (H, host)])
except BaseException:
    for side in ("host", "join"):
        if os.path.exists(f"{work}/{side}/stderr"):
            print(f"--- {side} stderr ---\n" + open(f"{work}/{side}/stderr", errors="replace").read()[-1500:])
    raise
finally:
    game.stop(procs)
    shutil.rmtree(work, ignore_errors=True)
print("link game between two windows through the relay: all passed")
