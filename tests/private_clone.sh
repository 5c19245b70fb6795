#!/usr/bin/env bash
# make test from a clone in a folder no other user may enter (root's home,
# a mktemp -d folder): the steps that drop to an ordinary user run from
# copies in a folder made for them, never from the source tree. Checked
# cheaply: the tests are copied into a 0700 folder and the Wine test's
# set-up is run from there up to the player's first step under Xvfb.
#
#   tests/private_clone.sh SOURCE_DIR
set -u
SRC=$(readlink -f "${1:?usage: private_clone.sh SOURCE_DIR}")
CLONE=$(mktemp -d)
trap 'rm -rf "$CLONE"' EXIT
chmod 700 "$CLONE"
tar -C "$SRC" --exclude=./tests/web/node_modules -cf - ./tests | tar -C "$CLONE" -xf -
# Any file stands for the exe: the set-up only copies it.
out=$(KORVO_SETUP_ONLY=1 "$CLONE/tests/win32/wine_window.sh" "$CLONE/tests/win32/exe_check.sh" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" = 77 ] && exit 77
[ "$rc" = 0 ] && printf '%s\n' "$out" | grep -q '^ok: set-up' ||
    { echo "FAIL: the Wine test's set-up did not reach the player from a clone in a 0700 folder (exit code $rc)"; exit 1; }
echo "ok: from a clone in a 0700 folder ($CLONE) the player runs copies of the scripts"
