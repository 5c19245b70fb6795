#!/usr/bin/env bash
# korvo-server as a player's browser and a stranger meet it: the site's
# files (and nothing outside them), the health and metrics pages, the relay
# against a scripted hostile client and a flood of junk connections, then a
# short load of paired rooms. Loopback only. (Thousands of rooms from
# network namespaces of their own: tests/net/relay_load_netns.py.)
set -euo pipefail
SERVER=$1 CLIENT=$2
WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; echo "--- server log"; cat "$WORK/log"; exit 1; }

mkdir -p "$WORK/site/sub" "$WORK/outside"
echo '<!doctype html><title>Korvo</title>' > "$WORK/site/index.html"
printf 'var k = 1;\n%.0s' {1..200} > "$WORK/site/korvo.js"
gzip -k -9 "$WORK/site/korvo.js"
echo secret > "$WORK/outside/secret.txt"
ln -s "$WORK/outside/secret.txt" "$WORK/site/leak.txt"

"$SERVER" --port 0 --site "$WORK/site" 2> "$WORK/log" &
PID=$!
for _ in $(seq 100); do grep -q 'port [0-9]' "$WORK/log" && break; sleep 0.05; done
PORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/log" | head -1)
[ -n "$PORT" ] || fail "the server did not start"

python3 - "$PORT" <<'PY' || fail "HTTP checks"
import gzip, http.client, socket, sys
port = int(sys.argv[1])
def get(path, headers={}):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    c.request("GET", path, headers=headers)
    r = c.getresponse()
    return r.status, dict(r.getheaders()), r.read()
bad = []
def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: bad.append(what)
s, h, b = get("/")
check("the page at /", s == 200 and b"Korvo" in b and h["Content-Type"].startswith("text/html"))
s, h, b = get("/korvo.js", {"Accept-Encoding": "gzip, br"})
check("a gzipped copy where the browser takes it", s == 200 and h.get("Content-Encoding") == "gzip"
      and gzip.decompress(b).startswith(b"var k"))
s, h, b = get("/korvo.js")
check("the plain file otherwise", s == 200 and "Content-Encoding" not in h and b.startswith(b"var k"))
for path in ["/../outside/secret.txt", "/%2e%2e/outside/secret.txt", "/leak.txt", "/sub", "/nothing"]:
    s, h, b = get(path)
    check("refused: " + path, s == 404 and b"secret" not in b)
s, h, b = get("/healthz")
check("health", s == 200 and b == b"ok\n")
# Junk instead of HTTP, and connections that say nothing, leave it serving.
junk = []
for i in range(300):
    k = socket.create_connection(("127.0.0.1", port))
    if i % 2: k.sendall(b"\x16\x03\x01 not http at all\r\n\r\n" * 3)
    junk.append(k)
s, h, b = get("/healthz")
check("health with 300 junk connections open", s == 200)
for k in junk: k.close()
c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
c.putrequest("GET", "/"); c.putheader("X-Long", "a" * 20000); c.endheaders()
try:
    r = c.getresponse(); status = r.status
except Exception:
    status = "closed"
check("an oversized request header is refused", status != 200)
sys.exit(1 if bad else 0)
PY

"$CLIENT" hostile 127.0.0.1 "$PORT" || fail "the hostile client"
"$CLIENT" load 127.0.0.1 "$PORT" 300 60 || fail "the load of 300 rooms"

python3 - "$PORT" <<'PY' || fail "metrics"
import http.client, re, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=5)
c.request("GET", "/metrics"); r = c.getresponse(); text = r.read().decode()
m = {}
for line in text.splitlines():
    if line.startswith("#"): continue
    name, value = line.rsplit(" ", 1)
    m[name] = float(value)
def need(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond: sys.exit(1)
need(r.status == 200 and r.getheader("Content-Type").startswith("text/plain"), "metrics in Prometheus' text format")
need(m["korvo_frames_total"] >= 300 * 60, "every frame of the load counted")
for reason in ["code", "limit", "order", "rate", "size"]:
    need(m['korvo_refusals_total{reason="%s"}' % reason] >= 1, "refusals counted: " + reason)
PY
kill "$PID"; wait "$PID" || true
grep -q 'shot A1\|answer miss\|still here' "$WORK/log" && fail "a player's message reached the log"
echo "relay_server: all passed"
