#!/usr/bin/env bash
# korvo-server behind Debian's nginx with TLS, as the README sets it up: a
# certificate made here, nginx ending TLS and passing the WebSocket upgrade,
# the server trusting only that proxy's X-Forwarded-For; curl checks the
# certificate chain, and a page in Chromium plays the relay over wss://;
# with korvo_link_peer (the second argument) the window's own transport
# does too, and refuses a certificate it has no reason to trust.
# Loopback only.
set -u
SERVER=$1
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in nginx openssl curl node npm python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
CHROMIUM=${CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
[ -x "$CHROMIUM" ] || { echo "FAIL: chromium is not installed (make test installs it)"; exit 1; }
WORK=$(mktemp -d)
chmod 755 "$WORK"
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; for f in server.log nginx-error.log; do echo "--- $f"; cat "$WORK/$f" 2>/dev/null; done; exit 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A certificate authority of the test's own and a certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvo test CA" \
    -keyout "$WORK/ca.key" -out "$WORK/ca.crt" 2>/dev/null || fail "no CA"
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$WORK/ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
    -extfile "$WORK/ext" -out "$WORK/server.crt" 2>/dev/null || fail "no certificate"
SPKI=$(openssl x509 -in "$WORK/server.crt" -pubkey -noout | openssl pkey -pubin -outform der |
       openssl dgst -sha256 -binary | base64)

mkdir -p "$WORK/site"
echo '<!doctype html><title>Korvo</title><p>Korvo' > "$WORK/site/index.html"
"$SERVER" --port 0 --site "$WORK/site" --trust-proxy 127.0.0.1 2> "$WORK/server.log" &
PIDS+=($!)
for _ in $(seq 100); do grep -q 'port [0-9]' "$WORK/server.log" && break; sleep 0.05; done
SPORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/server.log" | head -1)
[ -n "$SPORT" ] || fail "korvo-server did not start"

TPORT=$(free_port)
mkdir -p "$WORK/tmp"
sed -e "s|@WORK@|$WORK|g" -e "s|@TPORT@|$TPORT|g" -e "s|@SPORT@|$SPORT|g" > "$WORK/nginx.conf" <<'CONF'
daemon off;
pid @WORK@/nginx.pid;
error_log @WORK@/nginx-error.log info;
events { worker_connections 512; }
http {
    access_log off;
    client_body_temp_path @WORK@/tmp/body;
    proxy_temp_path @WORK@/tmp/proxy;
    fastcgi_temp_path @WORK@/tmp/fastcgi;
    uwsgi_temp_path @WORK@/tmp/uwsgi;
    scgi_temp_path @WORK@/tmp/scgi;
    map $http_upgrade $connection_upgrade { default upgrade; '' close; }
    server {
        listen 127.0.0.1:@TPORT@ ssl;
        server_name localhost;
        ssl_certificate @WORK@/server.crt;
        ssl_certificate_key @WORK@/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        location / {
            proxy_pass http://127.0.0.1:@SPORT@;
            proxy_http_version 1.1;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection $connection_upgrade;
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_read_timeout 1h;
        }
    }
}
CONF
nginx -t -c "$WORK/nginx.conf" -p "$WORK" 2> "$WORK/nginx-t.log" || { cat "$WORK/nginx-t.log"; fail "nginx -t"; }
nginx -c "$WORK/nginx.conf" -p "$WORK" &
PIDS+=($!)
for _ in $(seq 100); do curl -s --cacert "$WORK/ca.crt" "https://127.0.0.1:$TPORT/healthz" >/dev/null && break; sleep 0.1; done
out=$(curl -sS --cacert "$WORK/ca.crt" "https://127.0.0.1:$TPORT/healthz") || fail "curl over TLS"
[ "$out" = ok ] || fail "healthz through nginx said '$out'"
echo "ok: /healthz over https through nginx, the certificate checked against the test's CA"

cd "$HERE/web" || exit 1
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --loglevel=error || fail "npm ci"
HOME_DIR=$(mktemp -d -p "$WORK")
HOME="$HOME_DIR" CHROMIUM="$CHROMIUM" node relay_tls.js "https://127.0.0.1:$TPORT/" "$SPKI" || fail "the page over wss://"

# The server saw the players by the proxy's header, not as the proxy.
out=$(curl -sS --cacert "$WORK/ca.crt" "https://127.0.0.1:$TPORT/metrics") || fail "metrics"
printf '%s\n' "$out" | grep -qx 'korvo_frames_total 2' || fail "metrics through nginx: $out"
echo "ok: the relay forwarded the page's two frames (metrics through nginx)"

PEER=${2:-}
if [ -n "$PEER" ]; then
    URL="wss://127.0.0.1:$TPORT/relay"
    out=$( (sleep 3; echo close) | timeout 20 "$PEER" relay-host "$URL")
    printf '%s\n' "$out" | grep -q '^failed .*certificate' || fail "the desktop link trusted a certificate of nobody it knows: $out"
    echo "ok: the desktop link refuses a relay whose certificate the system does not trust"
    mkfifo "$WORK/host.in"
    SSL_CERT_FILE="$WORK/ca.crt" "$PEER" relay-host "$URL" < "$WORK/host.in" > "$WORK/host.out" &
    PIDS+=($!)
    exec 7> "$WORK/host.in"
    for _ in $(seq 100); do grep -q '^listening' "$WORK/host.out" && break; sleep 0.1; done
    code=$(awk '/^listening/ {print $3}' "$WORK/host.out")
    [ -n "$code" ] || fail "the desktop host got no room over wss: $(cat "$WORK/host.out")"
    out=$( (sleep 1; echo "send shot over wss"; sleep 1; echo close) |
           SSL_CERT_FILE="$WORK/ca.crt" timeout 20 "$PEER" relay-join "$URL" "$code")
    printf '%s\n' "$out" | grep -qx connected || fail "the desktop joiner over wss: $out"
    for _ in $(seq 50); do grep -qx 'message shot over wss' "$WORK/host.out" && break; sleep 0.1; done
    grep -qx 'message shot over wss' "$WORK/host.out" || fail "the desktop host heard nothing: $(cat "$WORK/host.out")"
    echo close >&7
    exec 7>&-
    echo "ok: two desktop links met in room $code over wss:// through nginx and a message went across"
fi
echo "relay_tls: all passed"
