#!/usr/bin/env bash
# What korvo.exe is made of: it imports no DLL beyond those every Windows
# has (no MinGW runtime beside it), carries its version, icon and manifest
# as resources, and the zip holds exactly it and the keys text.
#
#   tests/win32/exe_check.sh path/to/korvo.exe VERSION
set -u
EXE=${1:?usage: exe_check.sh path/to/korvo.exe VERSION}
VERSION=${2:?usage: exe_check.sh path/to/korvo.exe VERSION}
fail() { echo "FAIL: $*"; exit 1; }
OBJDUMP=x86_64-w64-mingw32-objdump
command -v "$OBJDUMP" >/dev/null || { echo "SKIP: $OBJDUMP is not installed (make test installs it)"; exit 77; }
[ -f "$EXE" ] || fail "no $EXE (make windows builds it)"

# The system's own DLLs, as Windows names them (any case).
allowed=" kernel32.dll user32.dll gdi32.dll winmm.dll shell32.dll msvcrt.dll advapi32.dll ws2_32.dll mswsock.dll bcrypt.dll "
dlls=$("$OBJDUMP" -p "$EXE" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
[ -n "$dlls" ] || fail "no import table found in $EXE"
for d in $dlls; do
    case "$allowed" in *" $d "*) ;; *) fail "korvo.exe imports $d, which is not part of Windows" ;; esac
done
echo "ok: korvo.exe imports only system DLLs: $dlls"

"$OBJDUMP" -h "$EXE" | grep -q '\.rsrc' || fail "no resource section"
text=$(strings -el "$EXE")
printf '%s\n' "$text" | grep -qx 'ProductVersion' || fail "no version resource"
printf '%s\n' "$text" | grep -qx "$VERSION" || fail "the version resource does not say $VERSION"
printf '%s\n' "$text" | grep -qx 'Korvo' || fail "no product name"
strings "$EXE" | grep -q 'requestedExecutionLevel level="asInvoker"' || fail "no manifest"
# An icon group (resource type 14) with the four sizes: each entry names
# its width (0 for 256), 16 colours, one plane and four bits per pixel.
"$OBJDUMP" -s -j .rsrc "$EXE" | awk '/^ [0-9a-f]+ / {for (i = 2; i <= 5; i++) printf "%s", $i}' |
    grep -q '10101000010004' || fail "no 16-pixel 16-colour icon"
echo "ok: version $VERSION, manifest and icon resources"

ZIP="$(dirname "$EXE")/korvo-$VERSION-windows.zip"
[ -f "$ZIP" ] || fail "no $ZIP"
list=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$ZIP")
[ "$list" = "Keys.txt korvo.exe" ] || fail "the zip holds: $list"
python3 - "$ZIP" "$EXE" <<'PY' || fail "the zip's exe is not the one built, or Keys.txt lacks Windows line ends"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.read("korvo.exe") == open(sys.argv[2], "rb").read()
keys = z.read("Keys.txt")
assert b"\r\n" in keys and b"\n" not in keys.replace(b"\r\n", b"")
assert b"F5" in keys
PY
echo "ok: $(basename "$ZIP") holds korvo.exe and Keys.txt"
