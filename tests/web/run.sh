#!/usr/bin/env bash
# The browser edition in a real Chromium (tests/web/browser_test.js): puts
# the pinned playwright-core in place with npm ci when it is not there yet,
# then runs the test against the site folder.
#
#   tests/web/run.sh path/to/build-web [ARGUMENTS...]
# KORVO_WEB_TEST names another test file of this folder (link_test.js);
# the arguments after the site folder go to it.
set -u
SITE=$(readlink -f "${1:?usage: run.sh path/to/build-web}")
HERE=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$SITE/korvo.wasm" ] || [ ! -f "$SITE/index.html" ]; then
    echo "no browser build in $SITE (make web builds it)"
    exit 77
fi
for tool in node npm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
CHROMIUM=${CHROMIUM:-$(command -v chromium || echo /usr/bin/chromium)}
[ -x "$CHROMIUM" ] || { echo "FAIL: chromium is not installed (make test installs it)"; exit 1; }
cd "$HERE" || exit 1
want=$(node -p 'require("./package-lock.json").packages["node_modules/playwright-core"].version')
have=$(node -p 'try { require("./node_modules/playwright-core/package.json").version } catch (e) { "" }')
if [ "$want" != "$have" ]; then
    npm ci --no-audit --no-fund --loglevel=error || { echo "FAIL: npm ci"; exit 1; }
fi
# A home of its own: Chromium writes its profile and crash folders there.
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
HOME="$HOME_DIR" CHROMIUM="$CHROMIUM" node "${KORVO_WEB_TEST:-browser_test.js}" "$SITE" "${@:2}"
