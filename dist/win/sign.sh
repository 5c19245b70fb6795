#!/bin/sh
# Signs a Windows program (Authenticode, with osslsigncode) by the
# project's certificate:
#
#   sign.sh IN OUT CERT [KEY]
#
# CERT is a PKCS#12 file (.pfx or .p12, KEY left out) or a certificate
# chain (PEM or DER) whose private key is KEY. A password for either comes
# from the file named by KORVO_SIGN_PASS_FILE, never the command line. The
# signing time is SOURCE_DATE_EPOCH (the release date when the build sets
# it), so the same tree and certificate give the same bytes; a timestamp
# server (KORVO_SIGN_TIMESTAMP, an RFC 3161 URL) makes the signature outlive
# the certificate, at the price of that sameness. IN and OUT may be one file.
set -eu
in=$1 out=$2 cert=$3 key=${4:-}
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is not installed (apt-get install osslsigncode)" >&2; exit 1; }
set -- sign -h sha256 -n Korvo
case "$cert" in
    *.pfx|*.p12) set -- "$@" -pkcs12 "$cert" ;;
    *) [ -n "$key" ] || { echo "sign.sh: $cert needs its key" >&2; exit 1; }
       set -- "$@" -certs "$cert" -key "$key" ;;
esac
[ -n "${KORVO_SIGN_PASS_FILE:-}" ] && set -- "$@" -readpass "$KORVO_SIGN_PASS_FILE"
[ -n "${SOURCE_DATE_EPOCH:-}" ] && set -- "$@" -time "$SOURCE_DATE_EPOCH"
[ -n "${KORVO_SIGN_TIMESTAMP:-}" ] && set -- "$@" -ts "$KORVO_SIGN_TIMESTAMP"
tmp="$out.signing"
rm -f "$tmp"
osslsigncode "$@" -in "$in" -out "$tmp" >/dev/null
mv -f "$tmp" "$out"
