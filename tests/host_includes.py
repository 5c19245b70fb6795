#!/usr/bin/env python3
"""Hosts never reach the game.

A host (the window, the Windows edition, the page, the desktop's link, the
kit in hosts/common/) includes platform/, link/'s protocol floor and hosts/
headers, never a header of the game; hosts/common/korvo_main.cpp is the one
bridge. Followed through every quoted include, so a host header that
reaches the game fails its includers too.

Not covered: the test hosts (hosts/headless*, hosts/virtual_host.h) and the
tools under hosts/*/tools/, which drive the game directly for the tests and
benchmarks.

  host_includes.py ROOT       check the tree at ROOT
  host_includes.py --self-test  the check itself, on small trees of its own
"""
import os
import re
import sys
import tempfile

GAME_DIRS = ("core/", "screen/", "input/", "placement/", "battle/", "menu/", "scores/", "linkgame/")
# link/ is the protocol and the session; these two are the game's side of it.
GAME_FILES = ("link/link_game.h", "link/link_ui.h")
BRIDGE = "hosts/common/korvo_main.cpp"
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def is_game(path):
    return path.startswith(GAME_DIRS) or path in GAME_FILES


def covered(path):
    if not path.startswith("hosts/") or not SOURCE.search(path) or path == BRIDGE:
        return False
    if path.startswith("hosts/headless") or path == "hosts/virtual_host.h":
        return False
    return "/tools/" not in path


def host_files(root):
    for top, dirs, files in os.walk(os.path.join(root, "hosts")):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(top, name), root).replace(os.sep, "/")
            if covered(rel):
                yield rel


def includes(root, rel, cache):
    if rel not in cache:
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = ""
        here = os.path.dirname(rel)
        found = []
        for name in INCLUDE.findall(text):
            # From the top of the tree, as the builds say, else beside the file.
            for cand in (name, os.path.normpath(os.path.join(here, name)).replace(os.sep, "/")):
                if os.path.isfile(os.path.join(root, cand)):
                    found.append(cand)
                    break
        cache[rel] = found
    return cache[rel]


def faults(root):
    """Each host file that reaches a game header, with the chain that does."""
    cache, out = {}, []
    for start in host_files(root):
        seen, stack = {start}, [[start]]
        while stack:
            chain = stack.pop()
            for inc in includes(root, chain[-1], cache):
                if inc in seen:
                    continue
                seen.add(inc)
                if is_game(inc):
                    out.append(chain + [inc])
                elif inc != BRIDGE:
                    stack.append(chain + [inc])
    return out


def self_test():
    cases = [
        # (files, the host files expected to fail)
        ({"hosts/sdl/main.cpp": '#include "platform/host.h"\n', "platform/host.h": ""}, set()),
        ({"hosts/sdl/main.cpp": '#include "core/game.h"\n', "core/game.h": ""}, {"hosts/sdl/main.cpp"}),
        # through a host header of its own
        ({"hosts/web/a.cpp": '#include "hosts/web/a.h"\n', "hosts/web/a.h": '#  include "menu/menu.h"\n',
          "menu/menu.h": ""}, {"hosts/web/a.cpp", "hosts/web/a.h"}),
        # the game's side of link/ is the game; its floor is not
        ({"hosts/common/x.h": '#include "link/link_game.h"\n', "link/link_game.h": ""}, {"hosts/common/x.h"}),
        ({"hosts/common/x.h": '#include "link/transport.h"\n', "link/transport.h": ""}, set()),
        # the bridge, the test hosts and the tools may
        ({BRIDGE: '#include "core/game.h"\n', "hosts/headless.cpp": '#include "core/game.h"\n',
          "hosts/sdl/tools/t.cpp": '#include "scores/scores.h"\n', "core/game.h": "", "scores/scores.h": ""},
         set()),
        # a header that does not exist reaches nothing
        ({"hosts/sdl/main.cpp": '#include "core/missing.h"\n'}, set()),
    ]
    ok = True
    for i, (files, expected) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(text)
            got = {chain[0] for chain in faults(root)}
            if got != expected:
                print(f"self-test case {i}: found {sorted(got)}, expected {sorted(expected)}")
                ok = False
    return ok


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = faults(argv[1])
    for chain in found:
        print("a host reaches the game: " + " -> ".join(chain))
    if found:
        print(f"{len(found)} host file(s) include a game header: go through hosts/common/korvo_main.h")
        return 1
    print("hosts reach the game only through " + BRIDGE)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
