#!/usr/bin/env python3
"""Every figure of the three editions in one run, written to docs/figures.md
with the date and the command that measured each, beside the figure kept
from the last release (bench/release-figures.tsv). make bench runs it.

  tools/bench_figures.py --window build/korvo --exe build-win/korvo.exe --site build-web
      [--out docs/figures.md] [--release bench/release-figures.tsv]
      [--write-release LABEL]   (measures, and keeps the figures as the release's)

Each tool prints its figures as lines "figure KEY VALUE UNIT".
"""
import argparse
import datetime
import os
import platform
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# key: (what it is, better when "smaller"/"larger")
FIGURES = [
    ("web.wasm_bytes", "korvo.wasm, what every page loads"),
    ("web.wasm_brotli", "korvo.wasm as sent (brotli)"),
    ("web.link_wasm_bytes", "korvo.deferred.wasm, link play's code, fetched when the player links"),
    ("web.link_wasm_brotli", "korvo.deferred.wasm as sent (brotli)"),
    ("web.js_brotli", "korvo.js as sent (brotli)"),
    ("web.slow_first_picture", "the page's first picture on a slow line (400 kbit/s, 400 ms), median of 3"),
    ("web.slow_first_picture_worst", "... the slowest of the 3"),
    ("web.slow_bytes", "... bytes sent for it"),
    ("web.first_frame", "the page's first frame (loopback, median of 5)"),
    ("web.idle_cpu_placement", "the page's CPU waiting in the placement (renderer, % of a core)"),
    ("web.idle_cpu_shot_entry", "the page's CPU waiting in the shot entry (renderer, % of a core)"),
    ("exe.bytes", "korvo.exe"),
    ("exe.first_frame", "korvo.exe under Wine, launch to first frame (median of 5)"),
    ("exe.idle_cpu", "korvo.exe under Wine waiting at the start (% of a core)"),
    ("window.rss", "the window's VmRSS 3 s after start (median of 5)"),
    ("window.shared_objects", "shared objects the window maps"),
    ("window.first_frame", "the window's first frame (median of 10)"),
    ("window.idle_cpu_placement", "the window's CPU waiting in the placement (% of a core)"),
    ("window.idle_cpu_shot_entry", "the window's CPU waiting in the shot entry (% of a core)"),
]


def run(command):
    print("bench_figures: " + " ".join(command), flush=True)
    out = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    text = out.stdout + out.stderr
    print(text, flush=True)
    found = {}
    for line in text.splitlines():
        m = re.match(r"^figure (\S+) (\S+) (\S+)$", line)
        if m:
            found[m.group(1)] = (m.group(2), m.group(3))
    if out.returncode != 0:
        print("bench_figures: %s failed (%d)" % (command[0], out.returncode), file=sys.stderr)
    return found, text


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def shown(value, unit):
    v = number(value)
    if v is None:
        return value
    if unit == "B":
        return "{:,} B".format(int(v))
    if unit == "%":
        return "%s %%" % value
    return "%s %s" % (value, unit)


def read_release(path):
    kept, label = {}, ""
    if os.path.exists(path):
        for line in open(path):
            if line.startswith("#"):
                label = label or line[1:].strip()
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3:
                kept[parts[0]] = (parts[1], parts[2])
    return kept, label


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--window", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--site", required=True)
    ap.add_argument("--out", default="docs/figures.md")
    ap.add_argument("--release", default="bench/release-figures.tsv")
    ap.add_argument("--write-release", metavar="LABEL")
    a = ap.parse_args()

    commands = [
        ["tools/bench_web.sh", a.site, ""],
        ["tests/win32/bench_wine.sh", a.exe],
        ["tools/bench_memory.sh", a.window],
        ["tools/bench_window.sh", a.window],
    ]
    figures, by, outputs = {}, {}, []
    for c in commands:
        found, text = run(c)
        for k, v in found.items():
            figures[k] = v
            by[k] = shlex.join(c)
        outputs.append((shlex.join(c), text))

    if a.write_release:
        with open(os.path.join(ROOT, a.release), "w") as f:
            f.write("# %s, measured %s by tools/bench_figures.py --write-release\n"
                    % (a.write_release, datetime.date.today().isoformat()))
            for k, _ in FIGURES:
                if k in figures:
                    f.write("%s\t%s\t%s\n" % (k, figures[k][0], figures[k][1]))
        print("bench_figures: the release's figures kept in " + a.release)
        return

    kept, label = read_release(os.path.join(ROOT, a.release))
    today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cpu = ""
    try:
        cpu = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines = [
        "# Korvo's figures",
        "",
        "Written by `make bench` (tools/bench_figures.py) on %s, on %s (%d cores, %s); never typed"
        % (today, platform.node() or "this machine", os.cpu_count() or 0, cpu or platform.machine()),
        "by hand. The last column is the figure kept from the last release in",
        "`%s` (%s)." % (a.release, label or "none kept"),
        "",
        "| Figure | Now | Last release | Change | Measured by |",
        "|---|---|---|---|---|",
    ]
    for k, what in FIGURES:
        if k not in figures:
            lines.append("| %s | not measured | | | |" % what)
            continue
        value, unit = figures[k]
        old = kept.get(k)
        change = ""
        if old and number(old[0]) and number(value) is not None:
            change = "%+.0f %%" % ((number(value) - number(old[0])) / number(old[0]) * 100)
        # A file the release did not have is none; a CPU of 0.00 % is a figure.
        was = ("none" if old[1] == "B" and number(old[0]) == 0 else shown(*old)) if old else ""
        lines.append("| %s | %s | %s | %s | `%s` |" % (what, shown(value, unit), was,
                                                        change, by[k]))
    lines += ["", "## What each command printed", ""]
    for command, text in outputs:
        lines += ["`%s`:" % command, "", "```"] + [l for l in text.rstrip().splitlines()
                                                    if not l.startswith("figure ")] + ["```", ""]
    with open(os.path.join(ROOT, a.out), "w") as f:
        f.write("\n".join(lines))
    print("bench_figures: written to " + a.out)


if __name__ == "__main__":
    main()
