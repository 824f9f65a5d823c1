#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Delivers messages through dovecot-lda with a Pigeonhole Sieve script that runs the filter
# through the "vnd.dovecot.filter" extension (sieve_extprograms), into a Maildir.
#   dovecot_test.sh FILTER DATA_DIR CASE
# CASE: plain | not-for-us | failure | decrypt | signed
# The configuration lives in a private temporary directory; no daemon is started.
set -u
filter=$1
data=$2
case=$3
. "$(dirname "$0")/lib.sh"

lda=${DOVECOT_LDA:-/usr/lib/dovecot/dovecot-lda}
if [ ! -x "$lda" ]; then
    skip "$lda not found (install dovecot-core and dovecot-sieve)"
fi
if [ ! -e /usr/lib/dovecot/modules/sieve/lib90_sieve_extprograms_plugin.so ]; then
    skip "the sieve_extprograms plugin is missing (install dovecot-sieve)"
fi

setup_dir
mkdir "$T/bin" "$T/sieve" "$T/run" "$T/tmp"
cp "$filter" "$T/bin/mailunseal"
chmod 755 "$T/bin/mailunseal"

keyring=$data/secring.gpg
[ "$case" = failure ] && keyring=$data/secring-protected.gpg
install_home "$keyring"

cat > "$T/dovecot.conf" <<EOF
base_dir = $T/run
mail_temp_dir = $T/tmp
log_path = $T/dovecot.log
info_log_path = $T/dovecot-info.log
mail_location = maildir:$T/home/Maildir
protocols =
ssl = no
postmaster_address = postmaster@example.org
# A run with the clock set ahead (libfaketime) must reach the filter too; Dovecot passes on
# only the environment named here.
import_environment = TZ LD_PRELOAD FAKETIME FAKETIME_SHARED
protocol lda {
  mail_plugins = sieve
}
plugin {
  sieve = file:$T/sieve;active=$T/sieve/active.sieve
  sieve_before = $T/global.sieve
  sieve_plugins = sieve_extprograms
  sieve_global_extensions = +vnd.dovecot.filter
  sieve_filter_bin_dir = $T/bin
  sieve_filter_exec_timeout = 10s
}
EOF
cat > "$T/global.sieve" <<'EOF'
require ["vnd.dovecot.filter"];
filter "mailunseal";
EOF
give "$T"

deliver() {
    as_user "$lda" -c "$T/dovecot.conf" -f sender@example.org < "$1" \
        > "$T/lda.out" 2> "$T/lda.err"
    lda_rc=$?
}

lda_ok() {
    [ "$lda_rc" -eq 0 ] && return 0
    echo "dovecot-lda exited with $lda_rc; stderr:"
    cat "$T/lda.err"
    cat "$T/dovecot.log" 2>/dev/null
    return 1
}

# The filter's report, if any, reaches dovecot-lda's standard error; Dovecot's own lines go to
# its log files here.
no_report() {
    [ ! -s "$T/lda.err" ] && return 0
    echo "unexpected output on dovecot-lda's standard error:"
    cat "$T/lda.err"
    return 1
}

one_report() {
    if [ ! -s "$T/lda.err" ]; then
        echo "no failure report on dovecot-lda's standard error"
        return 1
    fi
    lines=$(wc -l < "$T/lda.err")
    [ "$lines" -eq 1 ] || { echo "report has $lines lines:"; cat "$T/lda.err"; return 1; }
    printf 'report: %s\n' "$(cat "$T/lda.err")"
}

report_not_stored() {
    ! grep -qF "$(head -n 1 "$T/lda.err")" "$stored"
}

stored_message() {
    stored=$(only_file "$T/home/Maildir/new") || return 1
}

case $case in
    plain | not-for-us)
        msg=$data/plain.eml
        [ "$case" = not-for-us ] && msg=$data/not-for-us.eml
        deliver "$msg"
        check "dovecot-lda delivers" lda_ok
        check "one message in the Maildir" stored_message
        check "the message arrives unchanged" same_message "$msg" "$stored"
        check "the filter reports nothing" no_report
        ;;
    failure)
        # The keyring's key is protected with a passphrase: unlocking it fails.
        msg=$data/encrypted.eml
        deliver "$msg"
        check "dovecot-lda delivers" lda_ok
        check "one message in the Maildir" stored_message
        check "the message arrives unchanged" same_message "$msg" "$stored"
        check "one report line reaches dovecot-lda's standard error" one_report
        check "the report is not in the stored message" report_not_stored
        check "Dovecot logged the filter's non-zero exit" grep -q 'non-zero exit code 1' \
            "$T/dovecot-info.log"
        ;;
    decrypt)
        deliver "$data/encrypted.eml"
        check "dovecot-lda delivers" lda_ok
        check "one message in the Maildir" stored_message
        check "the message arrives decrypted" decrypted "$stored" 'PINEAPPLE-7'
        check "the Message-ID is kept" grep -q '^Message-ID: <encrypted-1@example.org>' "$stored"
        check "the content type is the decrypted entity's" grep -qi \
            '^Content-Type: text/plain' "$stored"
        check "the filter reports nothing" no_report
        ;;
    signed)
        deliver "$data/signed-encrypted.eml"
        check "dovecot-lda delivers" lda_ok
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
