#!/bin/bash
# The desktop's kept link record (it holds the session's secrets) as an
# ordinary user meets it, run as that user with setpriv: kept private (the
# file 0600 in a 0700 folder), read back; a record of another user, one
# others could read, a folder of another user: refused with the sentence
# the player sees, and cleared away where the user may.
# usage: link_record_owner.sh LINK_RECORD_CHECK
set -u
tool=$(readlink -f "$1")
if [ "$(id -u)" != 0 ]; then
    echo "FAIL: run as root: the test makes a file of another user and plays an ordinary one (setpriv)" >&2
    exit 1
fi
command -v setpriv >/dev/null || { echo "FAIL: setpriv missing (util-linux)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$tool" "$work/check" && chmod 755 "$work/check"
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
fails=0
expect() {  # label, wanted, got
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: wanted '$2', got '$3'"; fails=$((fails + 1)); fi
}
fresh() {  # a data folder of the ordinary user's, with the umask a desktop often has
    rm -rf "$work/data"
    mkdir "$work/data" && chown nobody:nogroup "$work/data"
}
rec=$work/data/Korvo-Link/Korvo-Link-1.rec

fresh
(umask 022 && as_user "$work/check" "$work/data" store "4b4752310011")
expect "stored by its user" 0 $?
expect "the folder private to the user" "700 nobody" "$(stat -c '%a %U' "$work/data/Korvo-Link")"
expect "the file private to the user" "600 nobody" "$(stat -c '%a %U' "$rec")"
expect "read back by its user" "record 12 bytes" "$(as_user "$work/check" "$work/data" load)"
expect "taken once: gone from the folder" "no file" "$([ -e "$rec" ] && echo file || echo no file)"

# A record of another user (root's here) put in the user's folder.
fresh
as_user "$work/check" "$work/data" store "4b4752310011"
rm -f "$rec" && install -m 600 -o root -g root /dev/null "$rec" && echo "4b4752310011" >"$rec"
expect "another user's record refused" "refused: Link: the kept link game is another user's file: dropped" \
    "$(as_user "$work/check" "$work/data" load)"
expect "and cleared from the user's folder" "no file" "$([ -e "$rec" ] && echo file || echo no file)"

# The user's own record, but others could read it.
fresh
as_user "$work/check" "$work/data" store "4b4752310011"
chmod 644 "$rec"
expect "a record others could read refused" "refused: Link: the kept link game could be read by others: dropped" \
    "$(as_user "$work/check" "$work/data" load)"
expect "and removed" "no file" "$([ -e "$rec" ] && echo file || echo no file)"

# The user's own record in a folder others could enter: refused, and the
# folder made private again.
fresh
as_user "$work/check" "$work/data" store "4b4752310011"
chmod 755 "$work/data/Korvo-Link"
expect "a record in a folder others could enter refused" \
    "refused: Link: the kept link game could be read by others: dropped" "$(as_user "$work/check" "$work/data" load)"
expect "and the folder private again" "700" "$(stat -c %a "$work/data/Korvo-Link")"

# The record's folder made by another user: refused, never written into.
fresh
mkdir -m 700 "$work/data/Korvo-Link" && echo "4b4752310011" >"$rec" && chmod 600 "$rec"
expect "another user's folder refused" "refused: Link: the kept link game is another user's file: dropped" \
    "$(as_user "$work/check" "$work/data" load)"
as_user "$work/check" "$work/data" store "4b4752310011"
expect "and not written into" "1 4b4752310011" "$? $(cat "$rec")"

# A link in the record's place (to a file of the user's own): not followed.
fresh
as_user "$work/check" "$work/data" store "4b4752310011"
as_user bash -c "echo secret >'$work/data/other' && rm '$rec' && ln -s ../other '$rec'"
expect "a link in its place refused" "refused: Link: the kept link game is not a plain file: dropped" \
    "$(as_user "$work/check" "$work/data" load)"
expect "the file it led to untouched" "secret" "$(cat "$work/data/other")"

# Two programs of the user in one data folder (a host and a joiner on one
# machine): each keeps its own; a program starting takes only the record of
# one that is not running.
fresh
coproc HOLDER { as_user "$work/check" "$work/data" hold "aaaa"; }
read -r line <&"${HOLDER[0]}"
expect "a running program keeps its record" "holding" "$line"
expect "a program starting leaves it alone" "record 0 bytes" "$(as_user "$work/check" "$work/data" load)"
as_user "$work/check" "$work/data" store "bbbbbb"
expect "a second program keeps its own beside it" "aaaa bbbbbb" \
    "$(cat "$work/data/Korvo-Link/Korvo-Link-1.rec") $(cat "$work/data/Korvo-Link/Korvo-Link-2.rec")"
expect "a program starting takes the one of the program that ended" "record 6 bytes" \
    "$(as_user "$work/check" "$work/data" load)"
exec {HOLDER[1]}>&-
wait "$HOLDER_PID"
as_user "$work/check" "$work/data" store "bbbbbb"
touch -d '1 minute ago' "$work/data/Korvo-Link/Korvo-Link-2.rec"
expect "once both ended, the newest first" "record 4 bytes" "$(as_user "$work/check" "$work/data" load)"
expect "then the other" "record 6 bytes" "$(as_user "$work/check" "$work/data" load)"
expect "then none" "record 0 bytes" "$(as_user "$work/check" "$work/data" load)"

[ "$fails" = 0 ] && echo "the kept link record: all passed"
exit $((fails > 0))
