#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Delivers through a running Dovecot (a private instance: its own base_dir, a UNIX socket for
# LMTP, userdb lookups through its auth service) set up with the Dovecot recipe of
# contrib/examples exactly as the files stand (only /etc/dovecot and /usr/bin are moved into the
# test's directory) and the commands of the manual page (sievec pointed at the test's
# configuration). Reports are looked for in syslog, a socket the test serves in a mount
# namespace of its own, and once without syslog where Dovecot puts a filter's standard error.
#   dovecot_server_test.sh FILTER WRAPPER DATA_DIR EXAMPLES_DIR MANPAGE PROTOCOL
# PROTOCOL: lmtp (over the socket) | lda (dovecot-lda -d USER as root, as an MTA runs it).
# User alice has a keyring, bob has none (not enrolled), carol's key has a passphrase. The
# instance is stopped whatever way the test ends.
set -u
filter=$1
wrapper=$2
data=$3
examples=$4
page=$5
protocol=$6
. "$(dirname "$0")/lib.sh"
private_dev "$0" "$@"

lda=/usr/lib/dovecot/dovecot-lda
need /usr/sbin/dovecot "$lda" /usr/bin/sievec /usr/lib/dovecot/lmtp \
    /usr/lib/dovecot/modules/sieve/lib90_sieve_extprograms_plugin.so

setup_dir
start_syslog

etc=$T/etc/dovecot
mkdir -p "$etc/sieve" "$etc/sieve-filter" "$T/bin" "$T/run" "$T/state" "$T/users/bob"
chmod 755 "$T" "$T/etc" "$etc" "$etc/sieve" "$etc/sieve-filter" "$T/bin"
cp "$filter" "$T/bin/mailunseal"
cp "$wrapper" "$T/bin/mailunseal-passthrough"
chmod 755 "$T/bin/mailunseal" "$T/bin/mailunseal-passthrough"
install_keyring "$T/users/alice" "$data/secring.gpg"
install_keyring "$T/users/carol" "$data/secring-protected.gpg"
chown -R "$run_user:$run_group" "$T/users"

# example FILE: the example with the two installation paths moved into $T.
example() {
    sed -e "s|/etc/dovecot|$etc|g" -e "s|/usr/bin/mailunseal-passthrough|$T/bin/mailunseal-passthrough|g" \
        "$examples/$1"
}
manpage_block "$page" commands | sed -e "s|/etc/dovecot|$etc|g" > "$T/recipe.commands"
[ -s "$T/recipe.commands" ] || { echo "FAIL: no \"commands\" recipe in $page"; exit 1; }

# The lmtp service's address-space limit (default_vsz_limit, 256 MiB) passes to the filter; a
# sanitized filter reserves terabytes of shadow address space, so it runs without the limit.
vsz=
if grep -q -a AddressSanitizer "$filter"; then
    vsz='  vsz_limit = 0'
fi

# What a real server has already; then the recipe's block as it stands.
cat > "$T/dovecot.conf" <<EOF
base_dir = $T/run
state_dir = $T/state
log_path = $T/dovecot.log
info_log_path = $T/dovecot-info.log
protocols = lmtp
ssl = no
postmaster_address = postmaster@example.org
default_internal_user = dovecot
default_login_user = dovenull
mail_location = maildir:~/Maildir
passdb {
  driver = static
  args = nopassword=y
}
userdb {
  driver = static
  args = uid=$run_user gid=$run_group home=$T/users/%n
}
service lmtp {
$vsz
  unix_listener lmtp {
    mode = 0666
  }
}
EOF
example dovecot/90-mailunseal.conf >> "$T/dovecot.conf"
example dovecot/sieve/decrypt.sieve > "$etc/sieve/decrypt.sieve"
example dovecot/sieve-filter/mailunseal > "$etc/sieve-filter/mailunseal"
sed "s|^sievec |sievec -c $T/dovecot.conf |" "$T/recipe.commands" > "$T/commands.sh"
if ! sh -e "$T/commands.sh" > "$T/commands.out" 2>&1; then
    echo "FAIL: the recipe's commands failed:"
    cat "$T/commands.out"
    exit 1
fi

start_dovecot "$T/dovecot.conf" "$T/run/lmtp"
master_pid=$dovecot_pid

# deliver USER MESSAGE: one delivery; $T/stderr is what reached the delivering side's stderr.
deliver() {
    mkdir -p "$T/seen"
    if [ "$protocol" = lmtp ]; then
        perl "$(dirname "$0")/send_mail.pl" "$T/run/lmtp" sender@example.org \
            "$1@example.org" < "$2" > "$T/reply" 2> "$T/stderr"
    else
        "$lda" -c "$T/dovecot.conf" -d "$1" -f sender@example.org < "$2" \
            > "$T/reply" 2> "$T/stderr"
    fi
    rc=$?
}

delivered() {
    [ "$rc" -eq 0 ] && return 0
    echo "delivery exited with $rc:"
    cat "$T/reply" "$T/stderr"
    return 1
}

# stored USER: the one new message of USER, moved aside for the next delivery.
stored() {
    stored=$(only_file "$T/users/$1/Maildir/new") || return 1
    mv "$stored" "$T/seen/"
    stored=$T/seen/$(basename "$stored")
}

error_lines() {
    grep -c -E ': (Error|Fatal|Panic|Warning):' "$T/dovecot.log" 2> /dev/null
}

# no_new_errors: Dovecot's error log has no line since the last mark.
no_new_errors() {
    now=$(error_lines)
    [ "$now" -eq "$errors_before" ] && return 0
    echo "Dovecot logged:"
    tail -n $((now - errors_before)) "$T/dovecot.log"
    return 1
}

# The wrapper's line for USER's message: tag and PID, user and Message-ID, the report. Under
# LMTP Dovecot names the user by the whole address.
report_line() {
    user=$1
    [ "$protocol" = lmtp ] && user=$1@example.org
    printf '%s' "mailunseal\[[0-9]*\]: user $user, Message-ID <encrypted-1@example.org>: openpgp error: "
}

# reported USER: one line in syslog, mail.err, and none anywhere else.
reported() {
    syslog_new
    line=$(report_line "$1")
    [ "$(wc -l < "$T/syslog.new")" -eq 1 ] && grep -q "^<19>.* $line" "$T/syslog.new" &&
        return 0
    echo "expected one syslog line <19>... $line...; syslog:"
    cat "$T/syslog.new"
    return 1
}

nothing_logged() {
    syslog_new
    [ ! -s "$T/syslog.new" ] || { echo "syslog:"; cat "$T/syslog.new"; return 1; }
}

quiet_stderr() {
    [ ! -s "$T/stderr" ] || { echo "stderr:"; cat "$T/stderr"; return 1; }
}

# same_delivered ORIGINAL STORED: the stored message is the original after the trace fields
# that the delivery adds on top (Return-Path, Delivered-To, Received), up to the line ends.
# The original's own Return-Path is replaced by the delivery's, so both sides lose theirs.
untraced() {
    awk 'BEGIN { trace = 1 }
        trace && /^(Return-Path|Delivered-To|Received):/ { next }
        trace && /^[ \t]/ { next }
        { trace = 0; print }' "$1"
}

same_delivered() {
    untraced "$1" > "$T/untraced.a"
    untraced "$2" > "$T/untraced.b"
    same_message "$T/untraced.a" "$T/untraced.b"
}

# gone PID: the process has ended (a zombie left for its parent to reap counts as ended).
gone() {
    [ ! -e "/proc/$1" ] && return 0
    state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -c 1)
    [ "$state" = Z ] || { echo "process $1 is still running"; return 1; }
}

mark() {
    errors_before=$(error_lines)
}

p=$protocol
mark
deliver alice "$data/encrypted.eml"
check "$p, alice, encrypted: delivered" delivered
check "$p, alice, encrypted: stored" stored alice
check "$p, alice, encrypted: arrives decrypted" decrypted "$stored" 'PINEAPPLE-7'
check "$p, alice, encrypted: Message-ID kept" grep -q '^Message-ID: <encrypted-1@example.org>' "$stored"
check "$p, alice, encrypted: nothing logged as an error" no_new_errors
check "$p, alice, encrypted: nothing on stderr" quiet_stderr

mark
deliver alice "$data/signed-encrypted.eml"
check "$p, alice, signed: delivered" delivered
check "$p, alice, signed: stored" stored alice
check "$p, alice, signed: the signature verifies" verify_signed "$stored" \
    "$data/signed-entity.txt" "$data/pubkey.asc"

for user in alice bob; do
    mark
    deliver "$user" "$data/plain.eml"
    check "$p, $user, plain: delivered" delivered
    check "$p, $user, plain: stored" stored "$user"
    check "$p, $user, plain: arrives unchanged" same_delivered "$data/plain.eml" "$stored"
    check "$p, $user, plain: nothing logged as an error" no_new_errors
    check "$p, $user, plain: nothing on stderr" quiet_stderr
    check "$p, $user, plain: nothing in syslog" nothing_logged
done

# bob has no keyring, he has not been enrolled: stored unchanged, nothing logged.
mark
deliver bob "$data/encrypted.eml"
check "$p, bob, encrypted: delivered" delivered
check "$p, bob, encrypted: stored" stored bob
check "$p, bob, encrypted: arrives unchanged" same_delivered "$data/encrypted.eml" "$stored"
check "$p, bob, encrypted: nothing logged as an error" no_new_errors
check "$p, bob, encrypted: nothing in syslog" nothing_logged

# carol's key has a passphrase: stored unchanged, one report naming her and the message.
mark
deliver carol "$data/encrypted.eml"
check "$p, carol, failure: delivered" delivered
check "$p, carol, failure: stored" stored carol
check "$p, carol, failure: arrives unchanged" same_delivered "$data/encrypted.eml" "$stored"
check "$p, carol, failure: reported in syslog" reported carol
check "$p, carol, failure: nothing logged as an error by Dovecot" no_new_errors
check "$p, carol, failure: nothing on stderr" quiet_stderr
check "$p: Dovecot logged no failing filter" \
    sh -c "! grep 'Terminated with non-zero exit code' '$T/dovecot-info.log'"
check "$p: no pre-compilation complaint" sh -c "! grep -q 'pre-compiled' '$T/dovecot.log' '$T/dovecot-info.log'"

# Without syslog the line goes to the filter's standard error: Dovecot's error log under LMTP,
# dovecot-lda's standard error (to the MTA) under LDA.
stop_syslog
mark
deliver carol "$data/encrypted.eml"
check "$p, no syslog: stored" stored carol
if [ "$protocol" = lmtp ]; then
    check "$p, no syslog: the line in Dovecot's error log" \
        grep -q "lmtp: Error: $(report_line carol)" "$T/dovecot.log"
else
    check "$p, no syslog: the line on dovecot-lda's standard error" \
        grep -q "^$(report_line carol)" "$T/stderr"
fi

pid=$master_pid
stop_dovecot
check "$p: the instance has stopped" gone "$pid"
finish
