#!/usr/bin/env python3
"""A link game between two real Korvo programs in which one of them is
killed (SIGKILL, as a crash would end it) in the middle of the game and
started again, as a player would start it: the same command, or plainly
korvo. It asks to rejoin (Y), and the game comes back on both screens with
every shot where it was, is played to its end, and both score files have
it once, decided. While the game is on, the record of the link is private
to the user (file 0600 in a 0700 folder, for the Linux window); once the
link has ended it is gone. With --plain (the Linux window as host), a
damaged record then given to it is dropped and the computer plays.
Run inside an X server (tests/net/in_xvfb.sh starts one).
With --relay KORVO_SERVER the two meet through korvo-server on the loopback.
usage: link_restart.py HOST_PROGRAM JOIN_PROGRAM host|join [--plain] [--relay KORVO_SERVER]
(a .exe runs under Wine)"""
import os
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
from window import GREY, HIT, SHIP, Window, find_windows  # noqa: E402

HOST_EXE, JOIN_EXE = (os.path.abspath(p) for p in sys.argv[1:3])
VICTIM = sys.argv[3]
PLAIN = "--plain" in sys.argv[4:]
SERVER = os.path.abspath(sys.argv[sys.argv.index("--relay") + 1]) if "--relay" in sys.argv else None
harness.need_programs(HOST_EXE, JOIN_EXE, *([SERVER] if SERVER else []))

BEFORE, AFTER = game.GAME[:4], game.GAME[4:]  # A1 and B1 each way, then the rest


def record(side):
    return os.path.join(work, side, "Korvo-Link", "Korvo-Link-1.rec")


def again(exe, args, folder):
    """The program started again in its folder, as before."""
    name = os.path.basename(exe)
    argv = (["wine", name] if name.endswith(".exe") else ["./" + name]) + args
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", WINEDEBUG="-all")
    return subprocess.Popen(argv, cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=open(folder + "/stderr", "a"), text=True)


def as_it_was(w):
    """Every shot of BEFORE where it was, on both boards of w, and the
    fleet's untouched squares."""
    me = "host" if w.name.startswith("host") else "join"
    for who, c, r, hit in BEFORE:
        board = game.right if who == me else game.left
        if not game.shows_shot(board, c, r, hit)(w):
            return False
    return all(w.colour(*game.left(c, 1)) == SHIP for c in (3, 4)) and w.colour(*game.left(5, 5)) == GREY


work = harness.workdir("link-restart")
procs = []
try:
    known = set(find_windows(0))
    relay = None
    if SERVER:
        server, port = harness.start_server(SERVER)
        procs.append(server)
        relay = harness.relay_url("127.0.0.1", port)
    H, J, players = game.pair(HOST_EXE, JOIN_EXE, work, relay=relay)
    procs += players
    game.place(H, J)
    game.play(H, J, BEFORE)
    for w in (H, J):
        w.wait("every shot so far on both boards", as_it_was)
    side = VICTIM
    exe, victim, survivor = (HOST_EXE, H, J) if side == "host" else (JOIN_EXE, J, H)
    proc = players[0 if side == "host" else 1]
    # The record of the link, as the game goes.
    deadline = time.monotonic() + 10
    while not os.path.exists(record(side)) and time.monotonic() < deadline:
        time.sleep(0.1)
    harness.check(os.path.exists(record(side)), f"the {side} keeps the link's record in its data folder")
    if not exe.endswith(".exe"):
        folder_mode = stat.S_IMODE(os.stat(os.path.dirname(record(side))).st_mode)
        file_mode = stat.S_IMODE(os.stat(record(side)).st_mode)
        harness.check((folder_mode, file_mode) == (0o700, 0o600),
                      f"the record is private: file {file_mode:o} in a folder {folder_mode:o}")
    args = proc.args[1:] if not exe.endswith(".exe") else proc.args[2:]
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    harness.ok(f"the {side} killed (SIGKILL) in the middle of the game")
    if exe.endswith(".exe"):
        # Wine's own server takes a moment to see its process gone.
        time.sleep(2)
    time.sleep(3)
    survivor.wait("the survivor's boards unchanged meanwhile", as_it_was)
    others = set(find_windows(0)) | known
    started = again(exe, [] if PLAIN else args, os.path.join(work, side))
    procs.append(started)
    harness.ok(f"the {side} started again: {' '.join(['korvo'] + ([] if PLAIN else args))}")
    wid = None
    deadline = time.monotonic() + 60
    while wid is None and time.monotonic() < deadline:
        wid = next((i for i in find_windows(1, timeout=60) if i not in others), None)
        time.sleep(0.2)
    assert wid, "no window of the program started again"
    subprocess.run(["xdotool", "windowmove", wid, "0" if side == "host" else "1300", "0"])
    time.sleep(1)
    back = Window(wid, side + " again")
    back.geometry()
    if side == "host":
        H = back
    else:
        J = back
    # It asks whether to rejoin; Y, and the game is back as it was.
    deadline = time.monotonic() + 30
    if os.environ.get("KORVO_PICTURES"):
        time.sleep(3)
        back.save(os.path.join(os.environ["KORVO_PICTURES"], f"restart-{side}-asks.png"))
    while True:
        time.sleep(1.5)
        back.keys("y")
        try:
            back.wait("back in the game: every shot where it was", as_it_was, timeout=4)
            break
        except AssertionError:
            if time.monotonic() > deadline:
                raise
    if os.environ.get("KORVO_PICTURES"):
        time.sleep(3)
        for w in (H, J):
            w.save(os.path.join(os.environ["KORVO_PICTURES"], f"restart-{side}-{w.name.replace(' ', '-')}.png"))
    game.play(H, J, AFTER)
    harness.ok("the game played to its end after the restart")
    time.sleep(3)
    ends = [(J, started if side == "join" else players[1]), (H, started if side == "host" else players[0])]
    # A Wine window whose neighbour has just closed takes no keys until it
    # is focused anew: the Windows edition first.
    if HOST_EXE.endswith(".exe"):
        ends.reverse()
    try:
        game.end(ends)
    except AssertionError:
        for w in (H, J):
            w.save(f"/tmp/korvo-{w.name.replace(' ', '-')}-fail.png")
        raise
    for s, result in (("host", "won"), ("join", "lost")):
        with open(os.path.join(work, s, "Korvo-Scores.tsv")) as f:
            games = [line.split("\t") for line in f.read().splitlines()[2:] if line.strip()]
        harness.check(len(games) == 1 and games[0][3] == result,
                      f"the {s}'s score file has the game once, {result}: {games}")
        harness.check(not os.path.exists(record(s)), f"the {s}'s link record is gone with the link")
    if PLAIN and not HOST_EXE.endswith(".exe"):
        # A damaged record (private, the user's own, its bytes cut and
        # changed): the program starts, drops it and plays the computer.
        for bad in (open("/dev/urandom", "rb").read(700).hex(), "4b475231" * 3):
            with open(record("host"), "w") as f:
                f.write(bad)
            os.chmod(record("host"), 0o600)
            others = set(find_windows(0))
            p = again(HOST_EXE, [], os.path.join(work, "host"))
            procs.append(p)
            wid = next(i for i in find_windows(len(others) + 1, timeout=60) if i not in others)
            w = Window(wid, "host with a damaged record")
            w.geometry()
            w.wait("plays the computer: placing its fleet", game.placing, timeout=30)
            harness.check(not os.path.exists(record("host")), "the damaged record is dropped")
            game.end([(w, p)])
except BaseException:
    harness.show_stderr(work, ("host", "join"))
    raise
finally:
    harness.cleanup(work, procs)
print(f"link game with the {VICTIM} killed and started again" + (" plainly" if PLAIN else "")
      + (" through the relay" if SERVER else "") + ": all passed")
