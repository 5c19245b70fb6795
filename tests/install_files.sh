#!/usr/bin/env bash
# make install into a staging folder: exactly the listed files, each one
# accepted by its ecosystem's own validator (desktop-file-validate,
# appstreamcli, man), the icons at their sizes and crisp (nothing but the
# game's colours and fully clear pixels), the SVG drawing the same picture
# as the largest PNG, one version everywhere, and make uninstall taking it
# all away again.
. "$(dirname "$0")/install_lib.sh"
need desktop-file-validate; need appstreamcli; need man; need identify; need rsvg-convert

WORK=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
ROOT=$WORK/root
PREFIX=/usr/local

# The Makefile's own target, in a build folder of its own.
make -s -C "$KORVO_SOURCE_DIR" install BUILD="$WORK/build" PREFIX=$PREFIX DESTDIR="$ROOT" \
    JOBS="${JOBS:-4}" CMAKE_ARGS="-DKORVO_TESTS=OFF -DKORVO_BENCH=OFF" > "$WORK/install.log" 2>&1 ||
    { tail -n 30 "$WORK/install.log"; fail "make install failed"; }
got=$(files_below "$ROOT")
want=$( { expected_files $PREFIX bin share share/man "${KORVO_LIBDIR:-lib}"
           expected_server_files $PREFIX bin share/man $PREFIX/lib/systemd/system; } | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "installed files differ from the list:
$(diff <(echo "$want") <(echo "$got"))"
echo "ok: make install DESTDIR=... PREFIX=$PREFIX installs exactly the $(echo "$want" | wc -l) listed files"
[ -x "$ROOT$PREFIX/bin/korvo" ] || fail "the program is not executable"

ID=$KORVO_APP_ID
SHARE=$ROOT$PREFIX/share
DESKTOP=$SHARE/applications/$ID.desktop
out=$(desktop-file-validate "$DESKTOP" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
for line in "Name=Korvo" "Exec=korvo" "Icon=$ID" "Terminal=false" "Type=Application" "StartupWMClass=$ID"; do
    grep -qx "$line" "$DESKTOP" || fail "the desktop entry has no line $line"
done
grep -q '^Categories=.*Game;' "$DESKTOP" || fail "the desktop entry is not in the Game category"
grep -q '^Keywords=.' "$DESKTOP" || fail "the desktop entry has no keywords"
grep -q '^Comment=.' "$DESKTOP" || fail "the desktop entry has no comment"
echo "ok: desktop entry valid (desktop-file-validate, no remarks)"

META=$SHARE/metainfo/$ID.metainfo.xml
out=$(appstreamcli validate --no-net --pedantic --no-color "$META" 2>&1) || fail "appstreamcli validate: $out"
bad=$(printf '%s\n' "$out" | grep -E '^(E|W):')
[ -z "$bad" ] || fail "appstreamcli: $bad"
notes=$(printf '%s\n' "$out" | grep -E '^(I|P):' | sed 's/^/    /')
echo "ok: metainfo valid (appstreamcli validate --no-net: no errors or warnings)${notes:+; notes:
$notes}"
# The installed tree as a whole: the metainfo with its desktop entry and icons.
out=$(appstreamcli validate-tree --no-net --pedantic --no-color "$ROOT$PREFIX" 2>&1) ||
    fail "appstreamcli validate-tree: $out"
bad=$(printf '%s\n' "$out" | grep -E '^ *(E|W):')
[ -z "$bad" ] || fail "appstreamcli validate-tree: $bad"
for want in "<id>$ID</id>" "<launchable type=\"desktop-id\">$ID.desktop</launchable>" \
            "<control>keyboard</control>" "<control>pointing</control>" "<content_rating type=\"oars-1.1\"" \
            "<metadata_license>" "<project_license>MIT</project_license>"; do
    grep -qF "$want" "$META" || fail "the metainfo lacks $want"
done
for shot in "$KORVO_SOURCE_DIR"/docs/screen-*.png; do
    grep -qF "/docs/$(basename "$shot")</image>" "$META" || fail "the metainfo does not show $(basename "$shot")"
done
echo "ok: metainfo names the launcher, the controls, a content rating and the screenshots in docs/"

MAN=$ROOT$PREFIX/share/man/man6/korvo.6
warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$MAN" 2>&1 >/dev/null)
[ -z "$warn" ] || fail "man --warnings: $warn"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$MAN" 2>/dev/null | col -b)
for want in SYNOPSIS OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS" --fullscreen --window --help --version \
            XDG_CONFIG_HOME SDL_AUDIODRIVER KORVO_TRACE ".config/korvo" Korvo.Cfg "make install" \
            "make uninstall" "make deb" F1 F2 F3 F4 F5 F10 F11; do
    printf '%s' "$text" | grep -qF -- "$want" || fail "the man page does not mention $want"
done
echo "ok: man page clean under man --warnings, with options, keys, files, environment and exit status"

ICONS=$SHARE/icons/hicolor
palette=" 0,0,0,255 0,0,170,255 0,170,0,255 0,170,170,255 170,0,0,255 170,0,170,255 170,85,0,255 170,170,170,255 85,85,85,255 85,85,255,255 85,255,85,255 85,255,255,255 255,85,85,255 255,85,255,255 255,255,85,255 255,255,255,255 "
for size in 16 32 48 64 128 256; do
    png=$ICONS/${size}x${size}/apps/$ID.png
    dim=$(identify -format '%w %h' "$png") || fail "identify cannot read $png"
    [ "$dim" = "$size $size" ] || fail "the ${size}x${size} icon is $dim"
    # Crisp: every pixel one of the game's colours or fully clear.
    while read -r c; do
        case "$c" in *,0) continue ;; esac
        case "$palette" in *" $c "*) ;; *) fail "the ${size}px icon has a blended pixel rgba($c)" ;; esac
    done < <(convert "$png" -depth 8 RGBA:- | od -An -v -tu1 -w4 | awk '{ print $1 "," $2 "," $3 "," $4 }' | sort -u)
    clear=$(convert "$png" -alpha extract -format '%[fx:mean]' info:)
    awk -v m="$clear" 'BEGIN { exit !(m > 0.5) }' || fail "the ${size}px icon is empty"
done
svg=$ICONS/scalable/apps/$ID.svg
rsvg-convert -w 256 -h 256 "$svg" -o "$WORK/svg.png" || fail "rsvg-convert cannot draw the SVG icon"
diff=$(compare -metric AE "$ICONS/256x256/apps/$ID.png" "$WORK/svg.png" null: 2>&1)
[ "$diff" = 0 ] || fail "the SVG icon drawn at 256 differs from the 256 PNG in $diff pixels"
echo "ok: icons at 16, 32, 48, 64, 128 and 256 pixels, crisp; the SVG draws the same picture"
# The installed icon files are the ones kept in the tree: they must be what
# render_icon draws from the icon's design today.
[ -x "$KORVO_BUILD_DIR/render_icon" ] || fail "no render_icon in the build (libpng-dev missing?)"
"$KORVO_BUILD_DIR/render_icon" "$WORK/icons" || fail "render_icon failed"
cmp -s "$WORK/icons/icon.svg" "$svg" || fail "dist/icons/icon.svg is not what render_icon draws (run build/render_icon dist/icons)"
for size in 16 32 48 64 128 256; do
    d=$(compare -metric AE "$WORK/icons/icon-$size.png" "$ICONS/${size}x${size}/apps/$ID.png" null: 2>&1)
    [ "$d" = 0 ] || fail "dist/icons/icon-$size.png differs from what render_icon draws in $d pixels (run build/render_icon dist/icons)"
done
echo "ok: the installed icons are what render_icon draws"

# The relay server's manual page and its systemd unit, as their tools read them.
SMAN=$ROOT$PREFIX/share/man/man8/korvo-server.8
warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$SMAN" 2>&1 >/dev/null)
[ -z "$warn" ] || fail "man --warnings on korvo-server.8: $warn"
UNIT=$ROOT$PREFIX/lib/systemd/system/korvo-server.service
grep -qx "ExecStart=$PREFIX/bin/korvo-server --address :: --port 8000" "$UNIT" || fail "the unit does not start the installed server"
if command -v systemd-analyze >/dev/null; then
    # Checked as installed, but with the staged program in its command.
    mkdir -p "$WORK/unit"
    sed "s|^ExecStart=$PREFIX/|ExecStart=$ROOT$PREFIX/|" "$UNIT" > "$WORK/unit/korvo-server.service"
    out=$(systemd-analyze verify --man=no "$WORK/unit/korvo-server.service" 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify has remarks: $out"
    score=$(systemd-analyze security --offline=yes "$WORK/unit/korvo-server.service" 2>/dev/null |
            sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    awk -v s="${score:-10}" 'BEGIN { exit !(s <= 2.0) }' ||
        fail "systemd-analyze security rates the unit's exposure ${score:-unknown}, more than 2.0"
    echo "ok: korvo-server.8 clean under man --warnings; the unit verified by systemd-analyze, exposure $score"
else
    fail "systemd-analyze is not installed (make test installs systemd)"
fi

# One version: the program, the metainfo, the man page, the Debian package.
V=$KORVO_VERSION D=$KORVO_RELEASE_DATE
got=$("$ROOT$PREFIX/bin/korvo" --version)
[ "$got" = "korvo $V" ] || fail "korvo --version says '$got', CMake says $V"
grep -qF "<release version=\"$V\" date=\"$D\"" "$META" || fail "the metainfo's release is not $V of $D"
grep -qF ".TH KORVO 6 \"$D\" \"Korvo $V\"" "$MAN" || fail "the man page is not of $V, $D"
head -n 1 "$KORVO_SOURCE_DIR/debian/changelog" | grep -qF "korvo ($V)" ||
    fail "debian/changelog starts with '$(head -n 1 "$KORVO_SOURCE_DIR/debian/changelog")', not version $V"
cdate=$(sed -n '0,/^ -- .*>  \(.*\)$/s//\1/p' "$KORVO_SOURCE_DIR/debian/changelog")
[ "$(date -u -d "$cdate" +%F 2>/dev/null)" = "$D" ] || fail "debian/changelog's date '$cdate' is not $D"
echo "ok: version $V of $D in --version, the metainfo, the man page and debian/changelog"

# make uninstall takes every file away again.
make -s -C "$KORVO_SOURCE_DIR" uninstall BUILD="$WORK/build" DESTDIR="$ROOT" > "$WORK/uninstall.log" 2>&1 ||
    { cat "$WORK/uninstall.log"; fail "make uninstall failed"; }
left=$(files_below "$ROOT")
[ -z "$left" ] || fail "make uninstall left: $left"
echo "ok: make uninstall removes every installed file"
echo "install_files: all checks passed"
