#!/usr/bin/env python3
"""Splits the page's program in two: the game (korvo.wasm, loaded first) and
link play's code (korvo.deferred.wasm, fetched only when the game first
wants it; hosts/web/main.cpp and page.js).

The program is linked whole, with its function names; this moves to the
second module every function that runs only once link play's code has been
asked for: what the link's own objects define (the protocol, the session,
the page's transport and hash; --link-objects) and the functions of the
game's link side that run only with a link open (--split), then drops the
names; both halves are marked with the build they came from (a custom
section "korvo-build"). What the game's objects define too (templates, inline functions)
and what the game calls before that (--keep, the static constructors)
stays. A function moved by mistake is found by the browser test, which
plays whole games and checks that korvo.deferred.wasm is never fetched.

  split_link.py --wasm IN --primary OUT --secondary OUT --nm NM --cxxfilt CXXFILT --wasm-split WASM_SPLIT
      --link-objects O... --game-objects O... [--split NAME...] [--keep NAME...]
NAME: a function's name up to its '(' (korvo::LinkTurnLoop).
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys


def leb(data, i):
    value = shift = 0
    while True:
        byte = data[i]
        i += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, i


def sections(data):
    i = 8
    while i < len(data):
        start = i
        sid = data[i]
        size, i = leb(data, i + 1)
        yield sid, start, i, i + size
        i += size


def function_names(data):
    """The function names of the wasm's name section."""
    names = []
    for sid, _, body, end in sections(data):
        if sid != 0:
            continue
        n, j = leb(data, body)
        if data[j:j + n] != b"name":
            continue
        j += n
        while j < end:
            sub = data[j]
            size, j = leb(data, j + 1)
            if sub == 1:
                count, k = leb(data, j)
                for _ in range(count):
                    _, k = leb(data, k)
                    length, k = leb(data, k)
                    names.append(data[k:k + length].decode("utf-8", "replace"))
                    k += length
            j += size
    return names


def strip_names(path):
    """Drops the custom sections (the names): the page needs none of them."""
    data = open(path, "rb").read()
    out = bytearray(data[:8])
    for sid, start, _, end in sections(data):
        if sid != 0:
            out += data[start:end]
    open(path, "wb").write(bytes(out))


def uleb(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def add_section(path, name, payload):
    body = uleb(len(name)) + name + payload
    with open(path, "ab") as f:
        f.write(b"\0" + uleb(len(body)) + body)


ID_CHARS = set("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&'*+-./:<=>?@^_`|~")


def binaryen_name(name):
    """A name as Binaryen's tools spell it (what is no identifier character as \\xx)."""
    return "".join(c if c in ID_CHARS else "".join("\\%02x" % b for b in c.encode()) for c in name)


def defined(nm, objects):
    out = set()
    for o in objects:
        lines = subprocess.run([nm, "--defined-only", o], capture_output=True, text=True, check=True).stdout
        for line in lines.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "TtWw":
                out.add(parts[2])
    return out


def demangle(cxxfilt, symbols):
    symbols = sorted(symbols)
    text = subprocess.run([cxxfilt], input="\n".join(symbols), capture_output=True, text=True, check=True).stdout
    return dict(zip(symbols, text.splitlines()))


def head(name):
    """The name without its parameters: korvo::(anonymous namespace)::Open."""
    anon = "(anonymous namespace)"
    return name.replace(anon, "\0").split("(", 1)[0].replace("\0", anon)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wasm", required=True)
    ap.add_argument("--primary", required=True)
    ap.add_argument("--secondary", required=True)
    ap.add_argument("--work", required=True, help="where the list of moved functions and the placeholders' map go")
    for t in ("--nm", "--cxxfilt", "--wasm-split"):
        ap.add_argument(t, required=True)
    ap.add_argument("--link-objects", nargs="+", required=True)
    ap.add_argument("--game-objects", nargs="+", required=True)
    ap.add_argument("--link-side-objects", nargs="+", required=True)
    ap.add_argument("--split", nargs="*", default=[])
    ap.add_argument("--keep", nargs="*", default=[])
    a = ap.parse_args()
    link = defined(a.nm, a.link_objects)
    side = defined(a.nm, a.link_side_objects)
    game = defined(a.nm, [o for o in a.game_objects if o not in a.link_side_objects])
    names = demangle(a.cxxfilt, link | side | game)
    split_heads, keep_heads = set(a.split), set(a.keep)
    elsewhere = {names[s] for s in game}
    wanted = {names[s] for s in link - game - side if head(names[s]) not in keep_heads}
    wanted |= {names[s] for s in side - game - link if head(names[s]) in split_heads}
    wanted -= elsewhere
    wanted = {n for n in wanted if not n.startswith(("_GLOBAL__", "__cxx_global"))}

    present = set(function_names(open(a.wasm, "rb").read()))
    moved = sorted(wanted & present)
    # A function the optimizer put into its one caller stays with that caller.
    inlined = split_heads - {head(n) for n in moved}
    if inlined:
        print("split_link.py: inlined into the game: " + ", ".join(sorted(inlined)))
    listing = os.path.join(a.work, "link-functions.txt")
    with open(listing, "w") as f:
        f.write("".join(binaryen_name(n) + "\n" for n in moved))
    named = [os.path.join(a.work, os.path.basename(p)) for p in (a.primary, a.secondary)]
    subprocess.run([a.wasm_split, a.wasm, "--enable-mutable-globals", "--enable-bulk-memory",
                    "--enable-sign-ext", "--split-funcs=@" + listing, "-o1", named[0], "-o2", named[1],
                    "--placeholdermap"], check=True, stderr=subprocess.DEVNULL)
    # Both halves carry the build they came from: the page joins only
    # halves of one build (their links to each other are by position).
    build = hashlib.sha256(open(a.wasm, "rb").read()).hexdigest()[:16].encode()
    for src, dst in zip(named, (a.primary, a.secondary)):
        shutil.copyfile(src, dst)
        strip_names(dst)
        add_section(dst, b"korvo-build", build)
    primary, secondary = os.path.getsize(a.primary), os.path.getsize(a.secondary)
    print("split_link.py: %d functions moved; %s %d bytes, %s %d bytes"
          % (len(moved), os.path.basename(a.primary), primary, os.path.basename(a.secondary), secondary))
    if secondary < 20000:
        sys.exit("split_link.py: link play's module came out nearly empty: the names did not match")


if __name__ == "__main__":
    main()
