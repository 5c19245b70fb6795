#!/usr/bin/env bash
# What korvo.exe is made of: it imports no DLL beyond those every Windows
# has (no MinGW runtime beside it), carries its version, icon and manifest
# as resources; the zip holds one folder with it and its texts (Windows
# line ends), and the setup program beside it is a 64-bit program.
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
# One folder Korvo\ with the exe and its texts, each text with Windows line
# ends only, and what a player needs to read in them.
python3 - "$ZIP" "$EXE" <<'PY' || fail "the zip's layout or texts (above)"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
want = ["Korvo/korvo.exe", "Korvo/Keys.txt", "Korvo/README.txt", "Korvo/LICENSE.txt"]
if sorted(names) != sorted(want):
    sys.exit("the zip holds %s, want %s" % (names, want))
if z.read("Korvo/korvo.exe") != open(sys.argv[2], "rb").read():
    sys.exit("the zip's korvo.exe is not the one built")
needs = {
    "Keys.txt": ["F1", "F5", "F7", "F8", "F9", "F11", "stops the flashing", "next game", "original's"],
    "README.txt": ["naval battle", "Keys.txt", "%APPDATA%\\Korvo", "More info", "Run anyway", "MIT", "original author"],
    "LICENSE.txt": ["MIT License", "Copyright (c) 2026 the Korvo developers"],
}
for name, words in needs.items():
    text = z.read("Korvo/" + name)
    if b"\r\n" not in text or b"\n" in text.replace(b"\r\n", b"") or b"\r" in text.replace(b"\r\n", b""):
        sys.exit(name + " has line ends other than CRLF")
    flat = " ".join(text.decode("utf-8").split())
    for w in words:
        if w not in flat:
            sys.exit("%s does not say %r" % (name, w))
PY
echo "ok: $(basename "$ZIP") unpacks into Korvo\\ with korvo.exe, Keys.txt, README.txt and LICENSE.txt, texts in CRLF"
SETUP="$(dirname "$EXE")/korvo-$VERSION-setup.exe"
[ -f "$SETUP" ] || fail "no $SETUP (nsis builds it)"
"$OBJDUMP" -f "$SETUP" | grep -q 'x86-64' || fail "the setup program is not a 64-bit program (Target amd64-unicode)"
echo "ok: $(basename "$SETUP"), a 64-bit program"
