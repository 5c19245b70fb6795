#!/usr/bin/env bash
# The browser edition's figures in Chromium (tools/bench_web.js), and the
# page's picture for the README (docs/web.png; an empty SHOT: none).
#
#   tools/bench_web.sh path/to/build-web [SHOT]
set -u
SITE=$(readlink -f "${1:-build-web}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$SITE/korvo.wasm" ] || { echo "no browser build in $SITE (make web)"; exit 1; }
cd "$ROOT/tests/web" || exit 1
want=$(node -p 'require("./package-lock.json").packages["node_modules/playwright-core"].version')
have=$(node -p 'try { require("./node_modules/playwright-core/package.json").version } catch (e) { "" }')
[ "$want" = "$have" ] || npm ci --no-audit --no-fund --loglevel=error || exit 1
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
SHOT=${2-docs/web.png}
cd "$ROOT" && HOME="$HOME_DIR" node tools/bench_web.js "$SITE" ${SHOT:+--shot "$SHOT"}
