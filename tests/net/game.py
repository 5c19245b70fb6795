"""A link game between two real Korvo programs, played as two players play
it: board size 5, a boat of one square and one of two, shots by clicks on
the partner's water, every mark read back from both screens."""
import os
import shutil
import socket
import subprocess
import time

from window import GREY, HIT, SHIP, Window, find_windows

FLEET = [(1, 1), (3, 1), (4, 1)]  # A1, and C1-D1


def left(c, r):  # centre of square (c, r) of the player's own board, board size 5
    return 101 + 20 * c, 111 + 20 * r


def right(c, r):  # the partner's water
    return 421 + 20 * c, 111 + 20 * r


def square(c, r):
    return "ABCDE"[c - 1] + str(r)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# A whole game, the host first, the turns alternating: (shooter, column,
# row, hit); the host sinks the joiner's fleet with its fourth shot.
GAME = [("host", 1, 1, True), ("join", 1, 1, True), ("host", 2, 1, False), ("join", 2, 1, False),
        ("host", 3, 1, True), ("join", 3, 1, True), ("host", 4, 1, True)]


def start(exe, args, work, prefix=(), env=None):
    """The program in a folder of its own with board size 5; a Popen whose
    standard output is read as text. A .exe runs under Wine; `env` adds to
    the environment."""
    os.makedirs(work)
    name = os.path.basename(exe)
    shutil.copy(exe, os.path.join(work, name))
    # The window's link play travels with it (loaded when it links).
    module = os.path.join(os.path.dirname(exe), "korvo-link.so")
    if os.path.exists(module):
        shutil.copy(module, work)
    with open(os.path.join(work, "Korvo.Cfg"), "wb") as f:
        f.write(b"\x05\x00")  # board size 5, sound off
    argv = [*prefix] + (["wine", name] if name.endswith(".exe") else ["./" + name]) + args
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", WINEDEBUG="-all", **(env or {}))
    return subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=open(work + "/stderr", "w"), text=True)


def pair(host_exe, join_exe, work, host_prefix=(), join_prefix=(), address="127.0.0.1", relay=None,
         anyone=False, before_join=None):
    """Host and joiner started, their windows side by side: (H, J, procs).
    Directly (the joiner at address, an IPv6 one in brackets) or through
    the relay at the URL relay; with anyone, both ask the relay for anyone
    (the first, with nobody waiting, has its game opened and hosts it).
    before_join(port) runs once the host listens (a direct host's port)."""
    known = set(find_windows(0))  # windows of programs before these
    if anyone:
        host = start(host_exe, ["--join-anyone", "--relay", relay], work + "/host", host_prefix)
        line = host.stdout.readline().split()
        print("first says:", " ".join(line), flush=True)
        assert len(line) == 3 and line[0] == "open" and len(line[2]) == 6, line  # open, the relay, the code
        join_args = ["--join-anyone", "--relay", relay]
    elif relay:
        host = start(host_exe, ["--host", "--relay", relay], work + "/host", host_prefix)
        line = host.stdout.readline().split()
        print("host says:", " ".join(line), flush=True)
        assert len(line) == 2 and len(line[1]) == 6, line  # the relay, the code
        join_args = ["--join", line[1], "--relay", relay]
    else:
        port = free_port()
        host = start(host_exe, ["--host", str(port)], work + "/host", host_prefix)
        line = host.stdout.readline().split()
        print("host says:", " ".join(line), flush=True)
        assert len(line) == 3 and line[1] == str(port) and len(line[2]) == 6, line  # address, port, code
        where = f"[{address}]" if ":" in address else address
        join_args = ["--join", f"{where}:{port}", line[2]]
    hid = next(i for i in find_windows(len(known) + 1, timeout=60) if i not in known)
    if before_join:
        before_join(None if relay else port)
    joiner = start(join_exe, join_args, work + "/join", join_prefix)
    jid = next(i for i in find_windows(len(known) + 2, timeout=60) if i != hid and i not in known)
    subprocess.run(["xdotool", "windowmove", hid, "0", "0"])
    subprocess.run(["xdotool", "windowmove", jid, "1300", "0"])
    time.sleep(0.5)
    H, J = Window(hid, "host"), Window(jid, "joiner")
    for w in (H, J):
        w.geometry()
    return H, J, [host, joiner]


def play(H, J, shots=GAME):
    """The shots in turn, each seen on both screens."""
    for who, c, r, hit in shots:
        shooter, target = (H, J) if who == "host" else (J, H)
        fire(shooter, target, c, r, hit)


def placing(w):
    return w.colour(*left(1, 1)) == SHIP and all(w.colour(*left(c, 1)) == GREY for c in (2, 3, 4, 5))


def place(H, J):
    for w in (H, J):
        w.wait("placing its fleet (first boat at A1)", placing, timeout=60)
    for w in (H, J):
        w.keys("Return")
        w.keys("Right", "Right", "Return")
    for w in (H, J):
        w.wait("fleet placed", lambda w: all(w.colour(*left(c, r)) == SHIP for c, r in FLEET)
               and w.colour(*left(2, 1)) == GREY)


def shows_shot(board, c, r, hit):
    def test(w):
        x, y = board(c, r)
        if hit:
            return w.colour(x, y) == HIT
        return w.blueish(x - 7, y - 7, x + 7, y + 7) and w.colour(x, y) != HIT
    return test


def fire(shooter, target, c, r, hit, timeout=30, seen_within=20):
    """The shooter clicks (c, r) until its mark shows; then the partner's own board shows it."""
    deadline = time.monotonic() + timeout
    what = f"its shot at {square(c, r)} is a {'hit' if hit else 'miss'}"
    while True:
        shooter.click(*right(c, r))
        try:
            shooter.wait(what, shows_shot(right, c, r, hit), timeout=3)
            break
        except AssertionError:
            if time.monotonic() > deadline:
                raise
    target.wait(f"the partner's shot at {square(c, r)} on its own board", shows_shot(left, c, r, hit),
                timeout=seen_within)


def status_span(w):
    """The first and last screen column of the status line's text (black on
    the white bar, rows 300 to 330) in the last capture; None when blank."""
    cols = [x for x in range(2, 638) if any(w.colour(x, y) == 0 for y in range(301, 330, 2))]
    return (cols[0], cols[-1]) if cols else None


def status_pixels(w):
    """The status line's text as a set of (x, y), for comparing two screens."""
    return {(x, y) for x in range(2, 638) for y in range(301, 330) if w.colour(x, y) == 0}


def status_rgb(w):
    """The status line's pixels as the last capture has them, exactly."""
    return [w.rgb(x, y) for y in range(300, 331) for x in range(2, 638)]


def blue_line(w):
    """A partner's line in the status line: blue text on the white bar."""
    return any(w.colour(x, y) == 1 for x in range(2, 638, 2) for y in range(301, 330, 2))


def say(S, R, text):
    """S says `text` (F12, the line, Enter) to R: R's status line shows it in
    blue until 8 s have passed, then exactly the line it had; S's comes back
    at once and S fired nothing with the Enter. Returns the milliseconds from
    S's Enter to R's screen."""
    for w in (S, R):
        w.capture()
    s_before, r_before, s_board = status_rgb(S), status_rgb(R), [S.rgb(*right(c, r)) for c in range(1, 6)
                                                                   for r in range(1, 6)]
    S.keys("F12")
    S.type(text)
    S.keys("Return")
    sent = time.monotonic()
    R.wait("the partner's line in its status line", blue_line, timeout=10)
    shown = time.monotonic()
    if os.environ.get("KORVO_PICTURES"):
        R.save(os.path.join(os.environ["KORVO_PICTURES"], f"{R.name}-said.png"))
    S.wait("its own status line back after the Enter", lambda w: status_rgb(w) == s_before, timeout=5)
    assert [S.rgb(*right(c, r)) for c in range(1, 6) for r in range(1, 6)] == s_board, "the Enter fired a shot"
    R.wait("the line still there after 6 s", lambda w: time.monotonic() - shown < 6 or blue_line(w), timeout=8)
    time.sleep(max(0.0, 6.5 - (time.monotonic() - shown)))
    R.capture()
    assert blue_line(R), "the partner's line left before 8 s"
    R.wait("its status line back, pixel for pixel", lambda w: status_rgb(w) == r_before, timeout=6)
    gone = time.monotonic() - shown
    assert gone > 7.0, f"the line left after {gone:.1f} s"
    return (shown - sent) * 1000


def end(pairs):
    """F5 ends each (window, Popen) with code 0, in that order."""
    for w, p in pairs:
        for _ in range(20):
            w.keys("F5")
            try:
                p.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
        assert p.poll() == 0, f"{w.name}: exit code {p.poll()}"
        print(f"ok: {w.name}: F5 ends it with code 0", flush=True)


def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
