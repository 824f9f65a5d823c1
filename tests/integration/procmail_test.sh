#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Delivers messages through procmail with a ":0 fw" recipe that runs the filter, into a Maildir.
#   procmail_test.sh FILTER DATA_DIR CASE
# CASE: plain | not-for-us | failure | decrypt | signed
# procmail runs with -m and a private rcfile; it reads nothing from /etc/procmailrc or ~.
set -u
filter=$1
data=$2
case=$3
. "$(dirname "$0")/lib.sh"

procmail=$(command -v procmail || true)
if [ -z "$procmail" ]; then
    skip "procmail not found (install procmail)"
fi

setup_dir
mkdir "$T/bin"
cp "$filter" "$T/bin/mailunseal"
chmod 755 "$T/bin/mailunseal"

keyring=$data/secring.gpg
[ "$case" = failure ] && keyring=$data/secring-protected.gpg
install_home "$keyring"

# With "w" procmail waits for the filter and checks its exit status; with "f" the output
# replaces the message. A non-zero status makes procmail keep the original ("Rescue of
# unfiltered data succeeded"). The filter's standard error goes to LOGFILE.
cat > "$T/rc" <<EOF
SHELL=/bin/sh
PATH=/usr/bin:/bin
HOME=$T/home
MAILDIR=$T/home
LOGFILE=$T/procmail.log
DEFAULT=$T/home/Maildir/

:0 fw
| $T/bin/mailunseal

:0
$T/home/Maildir/
EOF
give "$T"

deliver() {
    as_user "$procmail" -m "$T/rc" < "$1" > "$T/procmail.out" 2> "$T/procmail.err"
    procmail_rc=$?
}

# Run as "nobody", procmail complains on stderr that it cannot enter the passwd home before it
# reads the rcfile; nothing else may appear there.
procmail_ok() {
    grep -v "^procmail: Couldn't chdir to " "$T/procmail.err" > "$T/procmail.err2"
    [ "$procmail_rc" -eq 0 ] && [ ! -s "$T/procmail.err2" ] && return 0
    echo "procmail exited with $procmail_rc; stderr:"
    cat "$T/procmail.err"
    cat "$T/procmail.log" 2>/dev/null
    return 1
}

stored_message() {
    stored=$(only_file "$T/home/Maildir/new") || return 1
}

# Lines of the log that procmail did not write itself: the filter's standard error.
filter_lines() {
    grep -v -e '^procmail: ' -e '^From ' -e '^ Subject: ' -e '^  Folder: ' \
        "$T/procmail.log" 2>/dev/null
}

no_report() {
    out=$(filter_lines)
    [ -z "$out" ] && return 0
    printf 'unexpected filter output in the procmail log:\n%s\n' "$out"
    return 1
}

one_report() {
    out=$(filter_lines)
    if [ -z "$out" ]; then
        echo "no failure report in the procmail log:"
        cat "$T/procmail.log"
        return 1
    fi
    lines=$(printf '%s\n' "$out" | wc -l)
    [ "$lines" -eq 1 ] || { printf 'report has %s lines:\n%s\n' "$lines" "$out"; return 1; }
    printf 'report: %s\n' "$out"
}

report_not_stored() {
    ! grep -qF "$(filter_lines | head -n 1)" "$stored"
}

# The stored message, without a leading mbox "From " line, equals the original.
unchanged() {
    sed '1{/^From /d;}' "$stored" > "$T/stored.nofrom"
    same_message "$1" "$T/stored.nofrom"
}

case $case in
    plain | not-for-us)
        msg=$data/plain.eml
        [ "$case" = not-for-us ] && msg=$data/not-for-us.eml
        deliver "$msg"
        check "procmail delivers" procmail_ok
        check "one message in the Maildir" stored_message
        check "the message arrives unchanged" unchanged "$msg"
        check "the filter reports nothing" no_report
        ;;
    failure)
        msg=$data/encrypted.eml
        deliver "$msg"
        check "procmail delivers" procmail_ok
        check "one message in the Maildir" stored_message
        check "the message arrives unchanged" unchanged "$msg"
        check "procmail rescued the unfiltered message" grep -q 'Rescue of unfiltered data' \
            "$T/procmail.log"
        check "one report line reaches the procmail log" one_report
        check "the report is not in the stored message" report_not_stored
        ;;
    decrypt)
        deliver "$data/encrypted.eml"
        check "procmail delivers" procmail_ok
        check "one message in the Maildir" stored_message
        check "the message arrives decrypted" decrypted "$stored" 'PINEAPPLE-7'
        check "the Message-ID is kept" grep -q '^Message-ID: <encrypted-1@example.org>' "$stored"
        check "the content type is the decrypted entity's" grep -qi \
            '^Content-Type: text/plain' "$stored"
        check "the filter reports nothing" no_report
        ;;
    signed)
        deliver "$data/signed-encrypted.eml"
        check "procmail delivers" procmail_ok
        check "one message in the Maildir" stored_message
        check "the message arrives decrypted" decrypted "$stored" 'ORCHID-42'
        check "the signature verifies over the first part" verify_signed "$stored" \
            "$data/signed-entity.txt" "$data/pubkey.asc"
        check "the filter reports nothing" no_report
        ;;
    *)
        echo "unknown case $case"
        exit 2
        ;;
esac
finish
