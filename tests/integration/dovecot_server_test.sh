#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Delivers through a running Dovecot (a private instance: its own base_dir, a UNIX socket for
# LMTP, userdb lookups through its auth service) set up with the Dovecot recipe of the manual
# page exactly as the page shows it (only /etc/dovecot and /usr/local/bin are moved into the
# test's directory, and sievec is pointed at the test's configuration).
#   dovecot_server_test.sh FILTER DATA_DIR MANPAGE PROTOCOL
# PROTOCOL: lmtp (over the socket) | lda (dovecot-lda -d USER as root, as an MTA runs it).
# User alice has a keyring, bob has none. The instance is stopped whatever way the test ends.
set -u
filter=$1
data=$2
page=$3
protocol=$4
. "$(dirname "$0")/lib.sh"

lda=/usr/lib/dovecot/dovecot-lda
for need in /usr/sbin/dovecot "$lda" /usr/bin/sievec /usr/lib/dovecot/lmtp \
    /usr/lib/dovecot/modules/sieve/lib90_sieve_extprograms_plugin.so; do
    [ -e "$need" ] || skip "$need not found (install dovecot-core dovecot-sieve dovecot-lmtpd)"
done
if [ "$(id -u)" != 0 ]; then
    echo "FAIL: a Dovecot instance with its own users needs root to start"
    exit 1
fi

setup_dir
master_pid=
stop_dovecot() {
    [ -n "$master_pid" ] || return 0
    kill "$master_pid" 2> /dev/null
    i=0
    while kill -0 "$master_pid" 2> /dev/null && [ "$i" -lt 100 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    kill -KILL "$master_pid" 2> /dev/null
    master_pid=
}
trap 'stop_dovecot; rm -rf "$T"' EXIT

etc=$T/etc/dovecot
mkdir -p "$etc/sieve" "$etc/sieve-filter" "$T/bin" "$T/run" "$T/state" \
    "$T/users/alice/.gnupg" "$T/users/bob"
chmod 755 "$T" "$T/etc" "$etc" "$etc/sieve" "$etc/sieve-filter" "$T/bin"
cp "$filter" "$T/bin/mailunseal"
chmod 755 "$T/bin/mailunseal"
cp "$data/secring.gpg" "$T/users/alice/.gnupg/secring.gpg"
chmod 700 "$T/users/alice/.gnupg"
chmod 600 "$T/users/alice/.gnupg/secring.gpg"
chown -R "$run_user:$run_group" "$T/users"

# The page's blocks with the two installation paths moved into $T.
block() {
    manpage_block "$page" "$1" | sed -e "s|/etc/dovecot|$etc|g" \
        -e "s|/usr/local/bin/mailunseal|$T/bin/mailunseal|g"
}
for name in dovecot.conf decrypt.sieve sieve-filter/mailunseal commands; do
    block "$name" > "$T/recipe.$(echo "$name" | tr / -)"
    [ -s "$T/recipe.$(echo "$name" | tr / -)" ] || { echo "FAIL: no \"$name\" recipe in $page"; exit 1; }
done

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
cat "$T/recipe.dovecot.conf" >> "$T/dovecot.conf"
cp "$T/recipe.decrypt.sieve" "$etc/sieve/decrypt.sieve"
cp "$T/recipe.sieve-filter-mailunseal" "$etc/sieve-filter/mailunseal"
sed "s|^sievec |sievec -c $T/dovecot.conf |" "$T/recipe.commands" > "$T/commands.sh"
if ! sh -e "$T/commands.sh" > "$T/commands.out" 2>&1; then
    echo "FAIL: the recipe's commands failed:"
    cat "$T/commands.out"
    exit 1
fi

/usr/sbin/dovecot -c "$T/dovecot.conf" 2> "$T/start.err" || {
    echo "FAIL: dovecot did not start:"
    cat "$T/start.err" "$T/dovecot.log" 2> /dev/null
    exit 1
}
i=0
while [ ! -s "$T/run/master.pid" ] || [ ! -S "$T/run/lmtp" ]; do
    i=$((i + 1))
    [ "$i" -lt 200 ] || { echo "FAIL: dovecot did not come up"; exit 1; }
    sleep 0.05
done
master_pid=$(cat "$T/run/master.pid")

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

# report_once TEXT: the filter's report appears exactly once where this protocol puts it.
report_once() {
    if [ "$protocol" = lmtp ]; then
        where=$T/dovecot.log
        n=$(grep -c -F "lmtp: Error: $1" "$where")
        other=$(($(error_lines) - errors_before - n))
    else
        where=$T/stderr
        n=$(grep -c -F "$1" "$where")
        other=$(($(wc -l < "$where") - n + $(error_lines) - errors_before))
    fi
    [ "$n" -eq 1 ] && [ "$other" -eq 0 ] && return 0
    echo "the report appears $n times, other lines $other; $where:"
    cat "$where"
    return 1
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
done

# bob has no keyring: a PGP/MIME message to him is a failure, reported once, stored unchanged.
mark
deliver bob "$data/encrypted.eml"
check "$p, bob, encrypted: delivered" delivered
check "$p, bob, encrypted: stored" stored bob
check "$p, bob, encrypted: arrives unchanged" same_delivered "$data/encrypted.eml" "$stored"
check "$p, bob, encrypted: the failure is reported once" report_once \
    "io error: $T/users/bob/.gnupg/secring.gpg: No such file or directory"
check "$p: Dovecot logged the filter's exit" grep -q 'Terminated with non-zero exit code 1' \
    "$T/dovecot-info.log"
check "$p: no pre-compilation complaint" sh -c "! grep -q 'pre-compiled' '$T/dovecot.log' '$T/dovecot-info.log'"

pid=$master_pid
stop_dovecot
check "$p: the instance has stopped" gone "$pid"
finish
