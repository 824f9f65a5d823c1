#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Delivers by SMTP through a private Postfix instance (its own configuration directory and
# queue, listening on 127.0.0.1 at a free port, started and stopped here) set up with a recipe
# of contrib/examples exactly as the file stands, only the installation paths moved into the
# test's directory. Reports are looked for where the manual page says: syslog (a socket the test
# serves in a mount namespace of its own), and without syslog where the route puts a program's
# standard error.
#   postfix_test.sh FILTER WRAPPER DATA_DIR EXAMPLES_DIR ROUTE
# ROUTE: lda       local(8) mailbox_command: the wrapper chained to dovecot-lda
#        pipe      a pipe(8) transport for virtual mailboxes: the wrapper chained to
#                  dovecot-lda -d, with Dovecot running for its userdb
#        lmtp      LMTP to a running Dovecot whose global Sieve script runs the wrapper
#        procmail  mailbox_command procmail with the procmailrc recipe
#        maildrop  mailbox_command maildrop with the mailfilter recipe
# Users: alice has a keyring, bob has none (not enrolled), carol's key has a passphrase (every
# encrypted message to her fails and is reported). The local routes make them system users of
# the test, the virtual ones deliver as "nobody".
set -u
filter=$1
wrapper=$2
data=$3
examples=$4
route=$5
. "$(dirname "$0")/lib.sh"
private_dev "$0" "$@"

lda=/usr/lib/dovecot/dovecot-lda
need /usr/sbin/postfix /usr/sbin/postconf /usr/lib/postfix/sbin/master "$lda"
case $route in
    lmtp) need /usr/sbin/dovecot /usr/bin/sievec /usr/lib/dovecot/lmtp \
        /usr/lib/dovecot/modules/sieve/lib90_sieve_extprograms_plugin.so ;;
    pipe) need /usr/sbin/dovecot ;;
    procmail) need /usr/bin/procmail ;;
    maildrop) need /usr/bin/maildrop /usr/bin/maildirmake ;;
esac

setup_dir
chmod 755 "$T"
start_syslog
mkdir -m 755 "$T/bin" "$T/users" "$T/etc"
mkdir -m 1777 "$T/log"
cp "$filter" "$T/bin/mailunseal"
cp "$wrapper" "$T/bin/mailunseal-passthrough"
chmod 755 "$T/bin/mailunseal" "$T/bin/mailunseal-passthrough"

# example FILE: the example with the installation paths moved into $T.
example() {
    sed -e "s|/usr/bin/mailunseal-passthrough|$T/bin/mailunseal-passthrough|g" \
        -e "s|$lda|$lda -c $T/dovecot.conf|g" \
        -e "s|/etc/dovecot|$T/etc/dovecot|g" -e "s|/var/vmail|$T/users|g" \
        -e "s|user=vmail:vmail|user=nobody:nogroup|g" "$examples/$1"
}

# The users: NAME_alice and so on is the account or mailbox name, HOME_alice its home.
case $route in
    lda | procmail | maildrop)
        local_route=yes
        domain=example.org
        ;;
    *)
        local_route=
        domain=example.org
        ;;
esac
for who in alice bob carol; do
    if [ -n "$local_route" ]; then
        name=mu$$${who%"${who#?}"}
        add_user "$name" "$T/users/$name"
        owner=$name:$name
    else
        name=$who
        owner=nobody:nogroup
    fi
    eval "NAME_$who=\$name"
    # USER as the wrapper gets it: Dovecot's LMTP hands it the whole address.
    user=$name
    [ "$route" = lmtp ] && user=$name@$domain
    eval "USER_$who=\$user"
    home=$T/users/$name
    eval "HOME_$who=\$home"
    mkdir -p "$home"
    case $who in
        alice) install_keyring "$home" "$data/secring.gpg" ;;
        carol) install_keyring "$home" "$data/secring-protected.gpg" ;;
    esac
    case $route in
        procmail)
            { example procmailrc; printf '\n:0\n%s/Maildir/\n' "$home"; } > "$home/.procmailrc"
            ;;
        maildrop)
            maildirmake "$home/Maildir"
            { example mailfilter; printf 'to "%s/Maildir/"\n' "$home"; } > "$home/.mailfilter"
            chmod 600 "$home/.mailfilter"
            ;;
    esac
    chown -R "$owner" "$home"
done

# Dovecot: plain delivery for dovecot-lda, and for LMTP the Sieve recipe on top. The lmtp
# service's address-space limit (256 MiB) passes to the filter; a sanitized filter reserves
# terabytes of shadow address space, so it runs without the limit.
vsz=
if grep -q -a AddressSanitizer "$filter"; then
    vsz='  vsz_limit = 0'
fi
etc=$T/etc/dovecot
mkdir -p "$etc/sieve" "$etc/sieve-filter"
chmod -R 755 "$T/etc"
cat > "$T/dovecot.conf" <<EOF
base_dir = $T/run
state_dir = $T/state
log_path = $T/log/dovecot.log
info_log_path = $T/log/dovecot-info.log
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
  args = uid=nobody gid=nogroup home=$T/users/%n
}
service auth {
  unix_listener auth-userdb {
    mode = 0666
  }
}
service lmtp {
$vsz
  unix_listener $T/queue/private/dovecot-lmtp {
    mode = 0600
    user = postfix
    group = postfix
  }
}
EOF
: > "$T/log/dovecot.log"
: > "$T/log/dovecot-info.log"
chmod 666 "$T/log/dovecot.log" "$T/log/dovecot-info.log"
chmod 644 "$T/dovecot.conf"
if [ "$route" = lmtp ]; then
    example dovecot/90-mailunseal.conf >> "$T/dovecot.conf"
    example dovecot/sieve/decrypt.sieve > "$etc/sieve/decrypt.sieve"
    example dovecot/sieve-filter/mailunseal > "$etc/sieve-filter/mailunseal"
    chmod 755 "$etc/sieve-filter/mailunseal"
    sievec -c "$T/dovecot.conf" "$etc/sieve/decrypt.sieve" || { echo "FAIL: sievec"; exit 1; }
fi

# Postfix: what a loopback-only server has, then the example's lines as they stand.
port=$(free_port)
pf=$T/postfix
mkdir -m 755 "$pf"
mkdir -m 755 "$T/queue"
cat > "$pf/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $T/queue
data_directory = $T/data
meta_directory = /etc/postfix
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
myhostname = mail.example.org
mydomain = example.org
myorigin = example.org
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
mydestination = ${local_route:+example.org}
local_recipient_maps =
smtpd_reject_unlisted_recipient = no
alias_maps =
alias_database =
smtpd_relay_restrictions = permit_mynetworks, reject
biff = no
smtputf8_enable = no
EOF
case $route in
    lda) example postfix/main.cf-mailbox_command >> "$pf/main.cf" ;;
    procmail) example postfix/main.cf-procmail >> "$pf/main.cf" ;;
    maildrop) example postfix/main.cf-maildrop >> "$pf/main.cf" ;;
    pipe) example postfix/main.cf-pipe >> "$pf/main.cf" ;;
    lmtp) example postfix/main.cf-lmtp >> "$pf/main.cf" ;;
esac
cat > "$pf/master.cf" <<EOF
127.0.0.1:$port inet n - n - - smtpd
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
local     unix  - n n - - local
virtual   unix  - n n - - virtual
lmtp      unix  - - n - - lmtp
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
EOF
[ "$route" = pipe ] && example postfix/master.cf-pipe >> "$pf/master.cf"
# A run with the clock set ahead (scripts/test-faked-clock.sh) reaches the delivery commands:
# Postfix keeps of its environment, and hands its commands, only the variables named here.
if [ -n "${LD_PRELOAD-}" ]; then
    faked="LD_PRELOAD FAKETIME FAKETIME_SHARED"
    {
        echo "import_environment = $(postconf -d -h import_environment) $faked"
        echo "export_environment = $(postconf -d -h export_environment) $faked"
    } >> "$pf/main.cf"
    echo "import_environment = TZ $faked" >> "$T/dovecot.conf"
fi

start_postfix "$pf" "$port"
case $route in
    lmtp) start_dovecot "$T/dovecot.conf" "$T/queue/private/dovecot-lmtp" ;;
    pipe) start_dovecot "$T/dovecot.conf" "$T/run/auth-userdb" ;;
esac

# deliver WHO MESSAGE: one message by SMTP; waits until it is stored and then for syslog.
deliver() {
    eval "name=\$NAME_$1 home=\$HOME_$1"
    before=$(find "$home/Maildir/new" -type f 2> /dev/null | wc -l)
    perl "$(dirname "$0")/send_mail.pl" "127.0.0.1:$port" sender@example.org \
        "$name@$domain" < "$2" > "$T/reply" 2>&1
    rc=$?
    if [ "$rc" -ne 0 ]; then
        cat "$T/reply"
        return 1
    fi
    wait_for "no message stored for $name" arrived "$home/Maildir/new" "$before" || {
        grep -E 'status=|warning|fatal|error' "$T/syslog" | tail -5
        return 1
    }
    syslog_new
}

# arrived DIR COUNT: DIR holds more than COUNT messages, or Postfix gave up on this one.
arrived() {
    [ "$(find "$1" -type f 2> /dev/null | wc -l)" -gt "$2" ] ||
        grep -q "to=<$name@$domain>.*status=\(deferred\|bounced\)" "$T/syslog"
}

# stored WHO: the newest message of WHO, moved aside.
stored() {
    eval "home=\$HOME_$1"
    mkdir -p "$T/seen"
    stored=$(only_file "$home/Maildir/new") || {
        eval "name=\$NAME_$1"
        grep -e "to=<$name@$domain>" -e 'warning:' -e 'fatal:' "$T/syslog" | tail -3
        return 1
    }
    mv "$stored" "$T/seen/"
    stored=$T/seen/$(basename "$stored")
}

# The stored message is the original after the trace fields that the delivery adds on top
# (Return-Path, Delivered-To, X-Original-To, Received, a leading mbox "From " line), up to the
# line ends.
untraced() {
    awk 'BEGIN { trace = 1 }
        NR == 1 && /^From / { next }
        trace && /^(Return-Path|Delivered-To|X-Original-To|Received):/ { next }
        trace && /^[ \t]/ { next }
        { trace = 0; print }' "$1"
}

# procmail ends a message that a filter hands back with an empty line of its own, when it has
# none: so does any ":0 fw" filter's output.
same_delivered() {
    untraced "$1" > "$T/untraced.a"
    untraced "$2" > "$T/untraced.b"
    if [ "$route" = procmail ] && [ -n "$(tail -n 1 "$T/untraced.a")" ]; then
        echo >> "$T/untraced.a"
    fi
    same_message "$T/untraced.a" "$T/untraced.b"
}

nothing_logged() {
    [ ! -s "$T/syslog.new" ] || { echo "syslog:"; cat "$T/syslog.new"; return 1; }
}

# reported WHO: one syslog line, mail.err, tag mailunseal with a PID, naming the user and the
# Message-ID.
reported() {
    eval "user=\$USER_$1"
    want=" mailunseal\[[0-9]*\]: user $user, Message-ID <encrypted-1@example.org>: openpgp error: "
    [ "$(wc -l < "$T/syslog.new")" -eq 1 ] && grep -q "^<19>.*$want" "$T/syslog.new" &&
        return 0
    echo "expected one line <19>...$want...; syslog:"
    cat "$T/syslog.new"
    return 1
}

# logged_in FILE PATTERN: one line of FILE matches PATTERN.
logged_in() {
    [ "$(grep -c -e "$2" "$1")" -eq 1 ] && return 0
    echo "expected one line matching $2 in $1:"
    tail -5 "$1"
    return 1
}

# Dovecot's log has no Error line and its info log no failing filter.
dovecot_quiet() {
    if grep -E ': (Error|Fatal|Panic|Warning):' "$T/log/dovecot.log" ||
        grep 'Terminated with non-zero exit code' "$T/log/dovecot-info.log"; then
        return 1
    fi
}

r=$route
deliver alice "$data/encrypted.eml"
check "$r, alice, encrypted: stored" stored alice
check "$r, alice, encrypted: arrives decrypted" decrypted "$stored" 'PINEAPPLE-7'
check "$r, alice, encrypted: Message-ID kept" grep -q '^Message-ID: <encrypted-1@example.org>' \
    "$stored"
check "$r, alice, encrypted: nothing logged" nothing_logged

for who in alice bob; do
    deliver "$who" "$data/plain.eml"
    check "$r, $who, plain: stored" stored "$who"
    check "$r, $who, plain: arrives unchanged" same_delivered "$data/plain.eml" "$stored"
    check "$r, $who, plain: nothing logged" nothing_logged
done

deliver bob "$data/encrypted.eml"
check "$r, bob (no keyring), encrypted: stored" stored bob
check "$r, bob (no keyring), encrypted: arrives unchanged" same_delivered \
    "$data/encrypted.eml" "$stored"
check "$r, bob (no keyring), encrypted: nothing logged" nothing_logged

deliver carol "$data/encrypted.eml"
check "$r, carol, failure: stored" stored carol
check "$r, carol, failure: arrives unchanged" same_delivered "$data/encrypted.eml" "$stored"
check "$r, carol, failure: reported in syslog with user and Message-ID" reported carol
check "$r, carol, failure: the report is not in the message" \
    sh -c "! grep -q 'openpgp error' '$stored'"
# The wrapper's syslog line bears its own clock's day: the test's, faked or not. A faked clock
# cannot reach it through procmail and maildrop (setgid: the dynamic loader drops LD_PRELOAD)
# nor through Dovecot's Sieve programs (run with an environment of their own).
case $route in
    lda | pipe)
        check "$r: the wrapper ran with the test's clock" \
            grep -q "^<19>$(date '+%b %e') .* mailunseal\[" "$T/syslog.new"
        ;;
esac

if [ "$route" = lmtp ] || [ "$route" = pipe ]; then
    check "$r: Dovecot logged no error and no failing filter" dovecot_quiet
fi
if [ "$route" = procmail ]; then
    eval "home=\$HOME_carol"
    check "$r: no program failure in procmail's LOGFILE" \
        sh -c "! grep -q 'Program failure' '$home/.procmail.log'"
fi

# Without syslog the message still arrives; the line goes to the wrapper's standard error,
# which Dovecot's LMTP writes to its error log and procmail to LOGFILE (Postfix's local(8) and
# pipe(8) keep a command's output only for a bounce, and maildrop passes it to local(8)).
stop_syslog
eval "name=\$NAME_carol home=\$HOME_carol user=\$USER_carol"
before=$(find "$home/Maildir/new" -type f | wc -l)
perl "$(dirname "$0")/send_mail.pl" "127.0.0.1:$port" sender@example.org "$name@$domain" \
    < "$data/encrypted.eml" > "$T/reply" 2>&1
wait_for "no message stored for $name" arrived "$home/Maildir/new" "$before"
check "$r, no syslog: stored" stored carol
check "$r, no syslog: arrives unchanged" same_delivered "$data/encrypted.eml" "$stored"
line="mailunseal\[[0-9]*\]: user $user, Message-ID <encrypted-1@example.org>: openpgp error: "
case $route in
    lmtp)
        check "$r, no syslog: the line in Dovecot's error log" \
            logged_in "$T/log/dovecot.log" "lmtp.*: Error: $line"
        ;;
    procmail)
        check "$r, no syslog: the line in procmail's LOGFILE" \
            logged_in "$home/.procmail.log" "^$line"
        ;;
esac

pid=${postfix_pid:?}
stop_postfix
check "$r: Postfix has stopped" sh -c "! kill -0 $pid 2> /dev/null"
finish
