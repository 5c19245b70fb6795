#!/usr/bin/env python3
"""The new features as a person first tries them, from the README's words
alone, on real Korvo windows (Xvfb, xdotool), every message read off the
screen by comparing the status line with the game's own drawing of the
sentence (tools/status_text):
  - F7, 2, Enter: "Strong plays, from this new game on", a new game at
    once, and that game, played out by clicks, is in the score file as
    Strong's;
  - F8, N, a name, Enter, Esc, then F9, 2, the host's address and code:
    both sides see "Linked with <name>" before the placement;
  - a join from F9 to an address where nobody answers, in the placement:
    its sentence for at least 5 s, then the board as it was;
  - from the command line: nobody answering, a wrong code (the host's
    line keeping its address, port and code beside the count), a code
    typed with look-alikes in lower case (it joins); each failure in the
    window for at least 5 s and on standard error; a bad port, a bad
    address, a code not of the alphabet refused at once with exit code 2.
Run inside an X server (tests/net/in_xvfb.sh starts one).
usage: first_try.py KORVO STATUS_TEXT"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game  # noqa: E402
import harness  # noqa: E402
from window import SHIP, Window, find_windows  # noqa: E402

EXE, STATUS_TEXT = (os.path.abspath(p) for p in sys.argv[1:3])
harness.need_programs(EXE, STATUS_TEXT)
work = harness.workdir("first-try")
PLACE = "Use arrow keys , space , F & Enter to place boat"
procs = []
serial = 0


def drawn(text):
    """The status line's pixels for `text`, as the game draws it."""
    out = subprocess.run([STATUS_TEXT, text], stdout=subprocess.PIPE, text=True, check=True).stdout
    return {tuple(int(v) for v in p.split(",")) for p in out.split()}


def bar(w):
    """The status line's dark pixels (the text, black on the white bar; the
    scaled picture blends the thin strokes' edges)."""
    return {(x, y) for y in range(300, 331) for x in range(2, 638) if sum(w.rgb(x, y)) < 382}


def says(text):
    want = drawn(text)
    # A letter changed differs by some 30 pixels.
    return lambda w: len(bar(w) ^ want) <= 6


def launch(args=(), env=None, name=None):
    """The program in a folder of its own (board size 5, sound off), its window."""
    global serial
    serial += 1
    folder = os.path.join(work, name or f"p{serial}")
    known = set(find_windows(0))
    p = game.start(EXE, list(args), folder, env=env)
    procs.append(p)
    wid = next(i for i in find_windows(len(known) + 1, timeout=60) if i not in known)
    # Side by side, each 640 x 480 (a first window is as large as the
    # screen allows): a covered window's pixels cannot be read.
    subprocess.run(["xdotool", "windowsize", wid, "640", "480"])
    subprocess.run(["xdotool", "windowmove", wid, str(650 * (serial % 4)), "0"])
    time.sleep(0.5)
    w = Window(wid, name or f"p{serial}")
    w.geometry()
    return p, w, folder


def typed(text):
    """xdotool's key names for the characters of `text`."""
    names = {".": "period", ":": "colon", "[": "bracketleft", "]": "bracketright", " ": "space", "-": "minus"}
    return [names.get(c, c) for c in text]


def quit(p, w):
    game.end([(w, p)])


def stays(w, text, seconds=5.0):
    """`text` comes and stays at least `seconds` (read at its coming and just before the end)."""
    w.wait(f'"{text}" in the status line', says(text), timeout=30)
    seen = time.monotonic()
    time.sleep(max(0.0, seconds - 0.7 - (time.monotonic() - seen)))
    w.capture()
    harness.check(says(text)(w), f'{w.name}: "{text}" still there {time.monotonic() - seen:.1f} s on')


def stderr_of(folder):
    return open(os.path.join(folder, "stderr"), errors="replace").read()


def placing(w):
    return w.colour(*game.left(1, 1)) == SHIP


try:
    # ---- F7, 2, Enter ----
    p, w, folder = launch(name="opponent")
    w.wait("placing its fleet", placing, timeout=60)
    w.keys("F7", "2", "Return")
    w.wait('"Strong plays, from this new game on"', says("Strong plays, from this new game on"), timeout=10)
    w.wait("a new game: placing again", lambda w: placing(w) and says(PLACE)(w))
    w.keys("Return")
    w.keys("Right", "Right", "Return")
    w.wait("fleet placed", lambda w: all(w.colour(*game.left(c, r)) == SHIP for c, r in game.FLEET))

    def scores():
        lines = []
        for path in glob.glob(os.path.join(folder, "**", "Korvo-Scores.tsv"), recursive=True):
            lines += [line.split("\t") for line in open(path).read().splitlines()]
        return lines

    for n in range(25):
        c, r = n % 5 + 1, n // 5 + 1
        w.click(*game.right(c, r))
        time.sleep(0.6)
        if any(len(f) > 3 and f[3] in ("won", "lost") for f in scores()):
            break
    deadline = time.monotonic() + 20
    while not any(len(f) > 3 and f[3] in ("won", "lost") for f in scores()) and time.monotonic() < deadline:
        w.click(*game.right(5, 5))
        time.sleep(0.5)
    decided = [f for f in scores() if len(f) > 3 and f[3] in ("won", "lost")]
    harness.check(len(decided) == 1 and decided[0][2] == "Strong",
                  f"the game played after F7, 2, Enter is in the scores as Strong's: {decided}")
    quit(p, w)

    # ---- F9 to nobody, in the placement ----
    p, w, folder = launch(name="nobody")
    w.wait("placing its fleet", placing, timeout=60)
    w.keys("Right")
    w.wait("the first boat moved to B1", lambda w: w.colour(*game.left(2, 1)) == SHIP)
    before = {(x, y): w.colour(x, y) for x in range(100, 230, 2) for y in range(110, 230, 2)}
    nobody = harness.free_port()
    w.keys("F9", "2")
    w.keys(*typed(f"127.0.0.1:{nobody}"), "Return", *typed("ACDEF3"), "Return")
    stays(w, f"Link: Nobody answers at 127.0.0.1 port {nobody}")
    w.wait("the placement's prompt back", says(PLACE), timeout=10)
    after = {(x, y): w.colour(x, y) for (x, y) in before}
    harness.check(after == before, "the board as it was: no boat dropped by the dialog's Enter")
    quit(p, w)

    # ---- F8's name, then F9: linked ----
    port = harness.free_port()
    hp, hw, hfolder = launch(["--host", str(port)], env={"KORVO_NAME": "Hanna"}, name="host")
    line = hp.stdout.readline().split()
    harness.check(len(line) == 3 and line[1] == str(port), f"the host prints address, port and code: {line}")
    code = line[2]
    hw.wait("the host's line: address, port and code", says(f"{line[0]} {port}  code {code}  Waiting for a partner..."))
    jp, jw, jfolder = launch(name="joiner")
    jw.wait("placing its fleet", placing, timeout=60)
    jw.keys("F8", "n")
    jw.keys("A", "n", "n", "a", "Return", "Escape")
    time.sleep(0.5)
    jw.keys("F9", "2")
    jw.keys(*typed(f"127.0.0.1:{port}"), "Return", *typed(code.lower()), "Return")
    hw.wait('the host: "Linked with Anna"', says("Linked with Anna"))
    jw.wait('the joiner: "Linked with Hanna"', says("Linked with Hanna"))
    for w in (hw, jw):
        w.wait("a link game's placement", lambda w: placing(w) and says(PLACE)(w))
    game.end([(jw, jp), (hw, hp)])

    # ---- from the command line ----
    port = harness.free_port()
    hp, hw, hfolder = launch(["--host", str(port)], name="host2")
    address, _, code = hp.stdout.readline().split()
    wrong = "ACDEFH" if code != "ACDEFH" else "ACDEFJ"
    jp, jw, jfolder = launch(["--join", f"127.0.0.1:{port}", wrong], name="wrong-code")
    stays(jw, "Link: the host refused the join code")
    hw.wait("the host's line keeps address, port and code beside the count",
            says(f"{address} {port}  code {code}  1 code wrong"))
    harness.check("Link: the host refused the join code\n" in stderr_of(jfolder), "the wrong code on standard error")
    quit(jp, jw)
    look = "".join({"D": "0", "T": "i", "7": "z", "3": "s", "C": "g"}.get(c, c.lower()) for c in code)
    jp, jw, jfolder = launch(["--join", f"127.0.0.1:{port}", look], env={"KORVO_NAME": "Jiri"}, name="look-alike")
    hw.wait(f'a code typed as "{look}" joins: "Linked with Jiri"', says("Linked with Jiri"), timeout=30)
    game.end([(jw, jp), (hw, hp)])

    nobody = harness.free_port()
    jp, jw, jfolder = launch(["--join", f"127.0.0.1:{nobody}", "ACDEF3"], name="no-answer")
    said = f"Link: Nobody answers at 127.0.0.1 port {nobody}"
    stays(jw, said)
    harness.check(said + "\n" in stderr_of(jfolder), "nobody answering, on standard error")
    quit(jp, jw)

    for args, words in ((["--join", "127.0.0.1:99999", "ACDEF3"], "the port after ':' is a number of 1 to 65535"),
                        (["--join", "[::1", "ACDEF3"], "that is not an address"),
                        (["--join", "127.0.0.1", "ABC"], "a code is 6 of ACDEFHJKMNPRTUVWXY 3479")):
        r = subprocess.run([EXE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
        harness.check(r.returncode == 2 and words in r.stderr, f"{' '.join(args)}: exit code 2, '{words}' on stderr")
except BaseException:
    harness.show_stderr(work, [os.path.basename(d) for d in glob.glob(os.path.join(work, "*"))])
    raise
finally:
    harness.cleanup(work, procs)
print("first tries: all passed")
