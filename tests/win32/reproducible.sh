#!/usr/bin/env bash
# The Windows edition is built reproducibly: a copy of the source tree, in
# another folder, built again gives korvo.exe, the zip and the setup
# program byte for byte as the build at hand has them. Then the signing
# plumbing, with a throwaway certificate made here: the same build signed
# (make windows SIGN_CERT=... SIGN_KEY=...) carries valid signatures, and
# signing again gives the same bytes.
#
#   tests/win32/reproducible.sh path/to/korvo.exe
set -u
fail() { echo "FAIL: $*"; exit 1; }
EXE=$(readlink -f "${1:?usage: reproducible.sh path/to/korvo.exe}")
BUILT=$(dirname "$EXE")
SRC=$(cd "$(dirname "$0")/../.." && pwd)
for t in x86_64-w64-mingw32-g++-posix makensis python3 cmake; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed (make test installs it)"; exit 77; }
done
[ -f "$EXE" ] || fail "no $EXE"
grep -q 'KORVO_SIGN_CERT:FILEPATH=.\+' "$BUILT/CMakeCache.txt" 2>/dev/null &&
    { echo "SKIP: $BUILT is signed; this compares unsigned builds"; exit 77; }
WORK=$(mktemp -d /tmp/korvo-again.XXXXXX)
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept: $WORK" || rm -rf "$WORK"' EXIT
mkdir "$WORK/another source folder"
(cd "$SRC" && tar --exclude=./.git --exclude='./build*' --exclude=./tests/web/node_modules -cf - .) |
    tar -xf - -C "$WORK/another source folder"
cd "$WORK/another source folder" || fail "no copy"
cmake -S . -B build-again -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release > "$WORK/configure.log" 2>&1 ||
    fail "configure: $(tail -n 5 "$WORK/configure.log")"
cmake --build build-again -j "$(nproc)" > "$WORK/build.log" 2>&1 || fail "build: $(tail -n 5 "$WORK/build.log")"
for f in korvo.exe "$(cd "$BUILT" && ls korvo-*-windows.zip)" "$(cd "$BUILT" && ls korvo-*-setup.exe)"; do
    [ -f "$BUILT/$f" ] || fail "no $f in $BUILT"
    cmp -s "$BUILT/$f" "build-again/$f" || fail "$f built again from a copy of the tree differs"
    echo "ok: $f built again in another folder: the same $(stat -c %s "$BUILT/$f") bytes"
done

# ---- signed with a throwaway certificate ----
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
    echo "SKIP: osslsigncode or openssl is not installed (make test installs them)"; exit 77
fi
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
    -subj "/CN=Korvo test signer" > "$WORK/openssl.log" 2>&1 || fail "openssl: $(tail -n 3 "$WORK/openssl.log")"
cmake -S . -B build-again -DKORVO_SIGN_CERT="$WORK/cert.pem" -DKORVO_SIGN_KEY="$WORK/key.pem" > "$WORK/configure.log" 2>&1 ||
    fail "configure (signed): $(tail -n 5 "$WORK/configure.log")"
cmake --build build-again > "$WORK/build.log" 2>&1 || fail "build (signed): $(tail -n 5 "$WORK/build.log")"
SETUP=$(ls build-again/korvo-*-setup.exe)
ZIP=$(ls build-again/korvo-*-windows.zip)
python3 -c 'import sys, zipfile; open(sys.argv[2], "wb").write(zipfile.ZipFile(sys.argv[1]).read("Korvo/korvo.exe"))' \
    "$ZIP" "$WORK/zipped.exe"
for f in "$SETUP" "$WORK/zipped.exe"; do
    osslsigncode verify -CAfile "$WORK/cert.pem" -in "$f" > "$WORK/verify.log" 2>&1 ||
        fail "$(basename "$f"): no valid signature: $(grep -i -m2 'fail\|error' "$WORK/verify.log")"
    grep -q 'Korvo test signer' "$WORK/verify.log" || fail "$(basename "$f") is not signed by the test's certificate"
done
cmp -s "$WORK/zipped.exe" build-again/korvo.exe && fail "the zip's exe is not signed"
cp "$SETUP" "$WORK/signed-once.exe"
rm -f "$SETUP"
cmake --build build-again > "$WORK/build.log" 2>&1 || fail "build (signed again): $(tail -n 5 "$WORK/build.log")"
cmp -s "$SETUP" "$WORK/signed-once.exe" || fail "signed again, the setup program differs"
echo "ok: signed with a throwaway certificate: the zip's exe and the setup program verify; signed again, the same bytes"
echo "reproducible: all checks passed"
