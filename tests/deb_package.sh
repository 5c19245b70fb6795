#!/usr/bin/env bash
# make deb: the Debian package builds (dpkg-buildpackage from a copy of the
# tree, which stays clean), is named for the version, lintian finds no
# errors or warnings in it, and it holds what the install does, in Debian's
# places (/usr/games, man pages compressed) plus the copyright and changelog.
. "$(dirname "$0")/install_lib.sh"
need dpkg-buildpackage; need dh; need lintian

WORK=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
SRC=$KORVO_SOURCE_DIR
ARCH=$(dpkg --print-architecture)
V=$KORVO_VERSION
# What a package build would leave in the folder it runs in.
litter() { (cd "$SRC" && ls -d debian/files debian/korvo debian/korvo-server debian/tmp debian/.debhelper debian/debhelper-build-stamp \
                               debian/*.substvars debian/*.log obj-* 2>/dev/null); }
before=$(litter)

make -s -C "$SRC" deb DEB_OUT="$WORK/out" JOBS="${JOBS:-4}" > "$WORK/deb.log" 2>&1 ||
    { tail -n 40 "$WORK/deb.log"; fail "make deb failed"; }
DEB=$WORK/out/korvo_${V}_${ARCH}.deb
[ -f "$DEB" ] || fail "make deb left no $(basename "$DEB"): $(ls "$WORK/out")"
[ "$(litter)" = "$before" ] || fail "the package build left files in the source tree: $(litter)"
[ "$(dpkg-deb -f "$DEB" Version)" = "$V" ] || fail "the package's version is $(dpkg-deb -f "$DEB" Version), not $V"
echo "ok: make deb built $(basename "$DEB") (the source tree untouched)"

SDEB=$WORK/out/korvo-server_${V}_${ARCH}.deb
[ -f "$SDEB" ] || fail "make deb left no $(basename "$SDEB"): $(ls "$WORK/out")"
tags=$(lintian -I --pedantic --no-tag-display-limit "$DEB" "$SDEB" 2>&1 | grep -E '^[EWIPXO]: ')
bad=$(printf '%s\n' "$tags" | grep -E '^(E|W): ')
[ -z "$bad" ] || fail "lintian: $bad"
echo "ok: lintian: no errors or warnings${tags:+; remaining notes:
$(printf '%s\n' "$tags" | sed 's/^/    /')}"

got=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
want=$( { expected_files /usr games share share/man "lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" | sed 's|^\(usr/share/man/.*\)$|\1.gz|'
          echo usr/share/doc/korvo/changelog.gz
          echo usr/share/doc/korvo/copyright; } | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the package's files differ from the install's:
$(diff <(echo "$want") <(echo "$got"))"
echo "ok: the package holds the installed files in Debian's places (/usr/games/korvo, man page compressed) and its copyright and changelog"

# The packaged program runs and knows its version.
dpkg-deb -x "$DEB" "$WORK/unpacked"
out=$("$WORK/unpacked/usr/games/korvo" --version) || fail "the packaged program does not run"
[ "$out" = "korvo $V" ] || fail "the packaged program says '$out'"
# It knows /usr/games as where an installed copy lives (its settings then go
# to the player's configuration folder).
grep -aq '/usr/games' "$WORK/unpacked/usr/games/korvo" || fail "the packaged program does not know /usr/games as its folder"
echo "ok: the packaged /usr/games/korvo runs ($out) and knows /usr/games as its installed folder"
# The second package: the relay server, its manual page and its unit, which
# the package's scripts enable and start.
got=$(dpkg-deb -c "$SDEB" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
want=$( { expected_server_files /usr bin share/man /lib/systemd/system | sed 's|^\(usr/share/man/.*\)$|\1.gz|'
          echo usr/share/doc/korvo-server/changelog.gz
          echo usr/share/doc/korvo-server/copyright; } | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "korvo-server's files differ from the list:
$(diff <(echo "$want") <(echo "$got"))"
dpkg-deb -e "$SDEB" "$WORK/control"
grep -q 'deb-systemd-helper' "$WORK/control/postinst" || fail "the server package does not enable its unit"
dpkg-deb -x "$SDEB" "$WORK/unpacked"
grep -qx 'ExecStart=/usr/bin/korvo-server --address :: --port 8000' "$WORK/unpacked/lib/systemd/system/korvo-server.service" ||
    fail "the packaged unit does not start /usr/bin/korvo-server"
"$WORK/unpacked/usr/bin/korvo-server" --help | grep -q -- '--port' || fail "the packaged server does not run"
echo "ok: korvo-server_${V}_${ARCH}.deb holds the server, its manual page and its unit, enabled by its scripts"
echo "deb_package: all checks passed"
