#!/usr/bin/env python3
"""Link play's figures (tools/bench_link.sh runs this inside Xvfb):
  - the desktop link's round trip over the loopback (korvo_link_peer);
  - CPU of the window programs while they wait: the host for a partner, the
    joiner for the host's shot, the host in its own shot entry (from the
    kernel's exact count of every thread, /proc/PID/task/*/schedstat);
  - resident memory of a linked game against a game with no link;
  - each shot and answer on its way from the sender's game to the
    receiver's game (the link's trace, KORVO_TRACE): network and wake-up,
    the game's own delays left out;
  - a line said (F12, Enter) on its way: sent -> polled by the partner's
    game (the trace), and from the Enter to the partner's screen (the
    partner's window read back until the line shows).
usage: bench_link.py korvo korvo_link_peer [seconds per CPU sample]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
import game  # noqa: E402
from game import free_port  # noqa: E402
from window import SHIP, Window, find_windows  # noqa: E402

KORVO, PEER = (os.path.abspath(p) for p in sys.argv[1:3])
SECS = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
SHOT, ANSWER, SAY = 17, 18, 23


def cpu_ns(pid, main_only=False):
    """CPU time of all the program's threads (the link's among them), in ns;
    or of its main thread alone (the game's)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        if main_only and task != str(pid):
            continue
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def cpu_percent(pids, secs, main_only=False):
    a = [cpu_ns(p, main_only) for p in pids]
    time.sleep(secs)
    b = [cpu_ns(p, main_only) for p in pids]
    return [100.0 * (y - x) / (secs * 1e9) for x, y in zip(a, b)]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(next(line.split()[1] for line in f if line.startswith("VmRSS")))


def start(work, args):
    return game.start(KORVO, args, work, env={"KORVO_TRACE": "1"})


def trace(work):
    out = []
    with open(work + "/stderr", errors="replace") as f:
        for line in f:
            if line.startswith("korvo-trace link "):
                w = line.split()
                out.append((w[2], int(w[3].split("=")[1]), int(w[4].split("=")[1])))
    return out


def legs(sender, receiver, kind):
    """For each message of that type: sent -> arrived, sent -> polled by the receiver's game (us)."""
    sent = [t for what, ty, t in sender if what == "send" and ty == kind]
    got = [t for what, ty, t in receiver if what == "recv" and ty == kind]
    polled = [t for what, ty, t in receiver if what == "poll" and ty == kind]
    return [(g - s, p - s) for s, g, p in zip(sent, got, polled)]


# ---- the link alone ----
h = subprocess.Popen([PEER, "host", "0", "--echo"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(h.stdout.readline().split()[2])
j = subprocess.Popen([PEER, "join", f"127.0.0.1:{port}", "--ping", "2000"], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, text=True)
ping = next(line for line in j.stdout if line.startswith("ping")).split()
for p in (j, h):
    p.stdin.close()
    p.wait()
print(f"{'link round trip over the loopback (2000 messages)':58s} median {ping[2]} us, 99th {ping[3]} us")

work = tempfile.mkdtemp(prefix="korvo-bench-link-")
procs = []
try:
    # ---- memory: a game with no link, at its placement ----
    plain = start(work + "/plain", [])
    procs.append(plain)
    (pid0,) = find_windows(1)
    time.sleep(3)
    rss_plain = rss_kib(plain.pid)
    (cpu_plain,) = cpu_percent([plain.pid], SECS)
    plain.kill()
    plain.wait()
    time.sleep(0.5)

    # ---- the host waiting for a partner ----
    port = free_port()
    host = start(work + "/host", ["--host", str(port)])
    procs.append(host)
    code = host.stdout.readline().split()[2]
    (hid,) = find_windows(1)
    time.sleep(2)
    (cpu_wait,) = cpu_percent([host.pid], SECS)
    rss_host_waiting = rss_kib(host.pid)

    # ---- both placed, the host to fire: the joiner waits for its partner ----
    joiner = start(work + "/join", ["--join", f"127.0.0.1:{port}", code])
    procs.append(joiner)
    jid = next(i for i in find_windows(2) if i != hid)
    subprocess.run(["xdotool", "windowmove", hid, "0", "0"])
    subprocess.run(["xdotool", "windowmove", jid, "1300", "0"])
    time.sleep(0.5)
    H, J = Window(hid, "host"), Window(jid, "joiner")
    for w in (H, J):
        w.geometry()
        w.wait("placing", lambda w: w.colour(121, 131) == SHIP, timeout=60)
        w.keys("Return")
        w.keys("Right", "Right", "Return")
    for w in (H, J):
        w.wait("placed", lambda w: all(w.colour(x, 131) == SHIP for x in (121, 161, 181)))
    time.sleep(3)
    cpu_host_turn, cpu_join_waits = cpu_percent([host.pid, joiner.pid], SECS)
    game_host_turn, game_join_waits = cpu_percent([host.pid, joiner.pid], SECS, main_only=True)
    rss_linked = (rss_kib(host.pid), rss_kib(joiner.pid))

    # ---- shots both ways ----
    def right(c):
        return 421 + 20 * c, 131

    for shooter, c in ((H, 1), (J, 1), (H, 2), (J, 2), (H, 3), (J, 3)):
        before = len(trace(work + ("/host" if shooter is H else "/join")))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            shooter.click(*right(c))
            time.sleep(1.5)
            now = trace(work + ("/host" if shooter is H else "/join"))
            if any(what == "send" and ty == SHOT for what, ty, _ in now[before:]):
                break
        time.sleep(2)
    # ---- lines said, the joiner to the host ----
    said_ms = []
    for i in range(5):
        J.keys("F12")
        J.type(f"line {i} for the bench")
        J.keys("Return")
        t0 = time.monotonic()
        while time.monotonic() - t0 < 10:
            H.capture()
            if game.blue_line(H):
                said_ms.append((time.monotonic() - t0) * 1000)
                break
        H.keys("Left")  # puts the line away for the next
        time.sleep(1.2)
    th, tj = trace(work + "/host"), trace(work + "/join")
    says = legs(tj, th, SAY)
    shots = legs(th, tj, SHOT) + legs(tj, th, SHOT)
    answers = legs(tj, th, ANSWER) + legs(th, tj, ANSWER)

    def us(values):
        return f"median {statistics.median(values)} us, max {max(values)} us" if values else "none seen"

    print(f"{'shot: sent -> in the partner link (%d)' % len(shots):58s} {us([a for a, _ in shots])}")
    print(f"{'shot: sent -> polled by the partner game':58s} {us([b for _, b in shots])}")
    print(f"{'answer: sent -> polled by the shooter game (%d)' % len(answers):58s} {us([b for _, b in answers])}")
    print(f"{'Say: sent -> polled by the partner game (%d)' % len(says):58s} {us([b for _, b in says])}")
    print(f"{'Say: Enter -> on the partner screen (%d, a capture ~30 ms)' % len(said_ms):58s} "
          + (f"median {statistics.median(said_ms):.0f} ms, max {max(said_ms):.0f} ms" if said_ms else "none seen"))
    print(f"{'CPU of a game with no link in its placement (%g s)' % SECS:58s} {cpu_plain:.4f} % of a core")
    print(f"{'CPU of the host waiting for a partner (%g s)' % SECS:58s} {cpu_wait:.4f} % of a core")
    print(f"{'CPU of the joiner waiting for the partner shot (%g s)' % SECS:58s} {cpu_join_waits:.4f} % of a core")
    print(f"{'CPU of the host in its own shot entry (%g s)' % SECS:58s} {cpu_host_turn:.4f} % of a core")
    print(f"{'    the same, the game threads alone: joiner / host':58s} {game_join_waits:.4f} / {game_host_turn:.4f} %")
    print(f"{'resident memory: no link, placement':58s} {rss_plain} KiB")
    print(f"{'resident memory: host waiting for a partner':58s} {rss_host_waiting} KiB "
          f"(+{rss_host_waiting - rss_plain} KiB)")
    print(f"{'resident memory: linked, host / joiner':58s} {rss_linked[0]} / {rss_linked[1]} KiB "
          f"(+{rss_linked[0] - rss_plain} / +{rss_linked[1] - rss_plain} KiB)")
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)
