# Helpers shared by the delivery tests (sourced, POSIX sh).
#
# Every test gets a private directory $T that the delivering user can enter and write:
# when the tests run as root the mail delivery agents run as "nobody", which cannot reach a
# build tree under /root, so the filter and its keyring are copied into $T.

failures=0
checks=0

fail() {
    failures=$((failures + 1))
    printf 'FAIL: %s\n' "$*"
}

pass() {
    printf 'ok: %s\n' "$*"
}

check() {
    # check DESCRIPTION COMMAND...: runs the command, counts a failure when it fails.
    what=$1
    shift
    checks=$((checks + 1))
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# skip WHY: the test cannot run here (a program it drives is not installed); ctest counts exit
# status 77 as a skip.
skip() {
    printf 'SKIP: %s\n' "$*"
    exit 77
}

finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%s of %s checks failed\n' "$failures" "$checks"
        exit 1
    fi
    printf 'all %s checks passed\n' "$checks"
    exit 0
}

# setup_dir: makes $T (removed on exit), owned by the delivering user when running as root.
setup_dir() {
    T=$(mktemp -d "${TMPDIR:-/tmp}/mailunseal-it.XXXXXX")
    trap 'run_exit_actions; rm -rf "$T"' EXIT
    trap 'exit 1' HUP INT TERM PIPE
    if [ "$(id -u)" = 0 ]; then
        run_user=nobody
        run_group=$(id -gn nobody 2>/dev/null || echo nogroup)
    else
        run_user=
    fi
}

# give PATH...: hands files made by this script to the delivering user.
give() {
    if [ -n "$run_user" ]; then chown -R "$run_user:$run_group" "$@"; fi
}

# clean_env NAME=VALUE... COMMAND...: env -i that keeps a faked clock (libfaketime preloaded,
# FAKETIME set), so that a run of the suite with the clock set ahead reaches the programs under
# test too.
clean_env() {
    env -i ${LD_PRELOAD+"LD_PRELOAD=$LD_PRELOAD"} ${FAKETIME+"FAKETIME=$FAKETIME"} \
        ${FAKETIME_SHARED+"FAKETIME_SHARED=$FAKETIME_SHARED"} "$@"
}

# as_user COMMAND...: runs the command as the delivering user with an environment of HOME only.
as_user() {
    if [ -n "$run_user" ]; then
        clean_env HOME="$T/home" USER="$run_user" PATH=/usr/bin:/bin \
            setpriv --reuid="$run_user" --regid="$run_group" --clear-groups -- "$@"
    else
        clean_env HOME="$T/home" USER="$(id -un)" PATH=/usr/bin:/bin "$@"
    fi
}

# install_home KEYRING: the delivering user's home with ~/.gnupg/secring.gpg.
install_home() {
    mkdir -p "$T/home/.gnupg"
    chmod 700 "$T/home/.gnupg"
    cp "$1" "$T/home/.gnupg/secring.gpg"
    chmod 600 "$T/home/.gnupg/secring.gpg"
}

# only_file DIR: prints the one file in DIR (a Maildir's new/), fails unless there is exactly one.
only_file() {
    set -- "$1"/*
    if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
        printf 'expected one message in %s, found %s\n' "$(dirname "$1")" \
            "$(find "$(dirname "$1")" -type f | wc -l)" >&2
        return 1
    fi
    printf '%s\n' "$1"
}

# strip_cr FILE: the file with CR removed before every LF (MDAs may store LF line ends).
strip_cr() {
    sed 's/\r$//' "$1"
}

# same_message ORIGINAL DELIVERED: equal up to the line ends.
same_message() {
    strip_cr "$1" > "$T/cmp.a"
    strip_cr "$2" > "$T/cmp.b"
    if ! cmp -s "$T/cmp.a" "$T/cmp.b"; then
        diff "$T/cmp.a" "$T/cmp.b" | head -20
        return 1
    fi
}

# header_value FILE NAME: the unfolded value of the first NAME field of the header block.
header_value() {
    awk -v name="$2" '
        { sub(/\r$/, "") }
        /^$/ { if (found) print value; exit }
        /^[ \t]/ { if (cur) value = value " " substr($0, 2); next }
        { if (found && cur) { print value; exit }
          cur = 0
          i = index($0, ":")
          if (!found && i > 0 && tolower(substr($0, 1, i - 1)) == tolower(name)) {
              found = 1; cur = 1; value = substr($0, i + 1); sub(/^[ \t]+/, "", value)
          } }
        END { }' "$1" | head -n 1
}

# param VALUE NAME: a parameter of a Content-Type value (quoted or token).
param() {
    printf '%s\n' "$1" | awk -v name="$2" '{
        s = $0
        while ((i = index(tolower(s), tolower(name) "=")) > 0) {
            c = substr(s, i - 1, 1)
            rest = substr(s, i + length(name) + 1)
            if (i == 1 || c == ";" || c == " " || c == "\t") {
                if (substr(rest, 1, 1) == "\"") { rest = substr(rest, 2); sub(/".*/, "", rest) }
                else sub(/[; \t].*/, "", rest)
                print rest; exit
            }
            s = rest
        } }'
}

# signed_part FILE BOUNDARY N: body part N (1 or 2) of a multipart body, canonical CRLF lines,
# without the line end before the next delimiter (RFC 2046 section 5.1.1, RFC 3156 section 5).
signed_part() {
    awk -v b="--$2" -v n="$3" '
        { sub(/\r$/, "") }
        !body { if ($0 == "") body = 1; next }
        $0 == b || $0 == b "--" { part++; first = 1; if (part > n) exit; next }
        part == n { if (!first) printf "\r\n"; printf "%s", $0; first = 0 }' "$1"
}

# part_body PARTFILE: the body of a body part (after its header block).
part_body() {
    awk '{ sub(/\r$/, "") } body { print } !body && $0 == "" { body = 1 }' "$1"
}

# verify_signed DELIVERED EXPECTED_ENTITY PUBKEY: the delivered message is multipart/signed, its
# first part is the signed entity up to line ends, and gpg verifies the signature over it.
verify_signed() {
    ct=$(header_value "$1" Content-Type)
    case $ct in
        [Mm]ultipart/[Ss]igned*) ;;
        *) printf 'Content-Type is "%s", not multipart/signed\n' "$ct"; return 1 ;;
    esac
    boundary=$(param "$ct" boundary)
    [ -n "$boundary" ] || { echo "no boundary in $ct"; return 1; }
    signed_part "$1" "$boundary" 1 > "$T/part1"
    signed_part "$1" "$boundary" 2 > "$T/part2"
    part_body "$T/part2" > "$T/sig.asc"
    # The expected entity with canonical line ends, without the final CRLF that precedes the
    # close delimiter of the inner multipart's last line, if any.
    sed 's/\r$//' "$2" | awk '{ if (NR > 1) printf "\r\n"; printf "%s", $0 }' > "$T/entity"
    if ! cmp -s "$T/part1" "$T/entity"; then
        # The first part must hold the entity; a trailing CRLF is the only difference allowed.
        printf '\r\n' >> "$T/entity"
        if ! cmp -s "$T/part1" "$T/entity"; then
            echo "first part differs from the signed entity:"
            diff "$T/part1" "$T/entity" | head -10
            return 1
        fi
    fi
    mkdir -m 700 "$T/verify-gnupg"
    gpg --homedir "$T/verify-gnupg" --batch --quiet --import "$3" 2>/dev/null
    gpg --homedir "$T/verify-gnupg" --batch --quiet --trust-model always \
        --status-fd 1 --verify "$T/sig.asc" "$T/part1" 2>"$T/verify.err" > "$T/verify.status"
    rc=$?
    gpgconf --homedir "$T/verify-gnupg" --kill all 2>/dev/null
    if [ "$rc" -ne 0 ] || ! grep -q '^\[GNUPG:\] GOODSIG' "$T/verify.status"; then
        echo "gpg --verify failed:"
        cat "$T/verify.err"
        return 1
    fi
}

# decrypted DELIVERED WORD: the delivered message shows WORD in clear and no OpenPGP armor.
decrypted() {
    if grep -q 'BEGIN PGP MESSAGE' "$1"; then
        echo "the message is still encrypted: the filter did not decrypt it"
        return 1
    fi
    grep -q "$2" "$1" || { echo "\"$2\" not found in the delivered message"; return 1; }
}

# manpage_block PAGE NAME: the text of the example that follows the line '.\" recipe: NAME' in
# the manual page source, from its .EX to its .EE, with the roff escapes it uses undone, so that
# a test runs the recipe exactly as the page shows it.
manpage_block() {
    awk -v name="$2" '
        $0 == ".\\\" recipe: " name { found = 1; next }
        found && $0 == ".EX" { inside = 1; next }
        inside && $0 == ".EE" { exit }
        inside { print }' "$1" |
        sed -e 's/\\f[BIPR]//g' -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' \
            -e 's/\\&//g' -e 's/\\e/\\/g'
}

# on_exit COMMAND: runs COMMAND (a line of shell) when the test ends, the last added first,
# before $T is removed.
exit_actions=
on_exit() {
    exit_actions="$1${exit_actions:+; $exit_actions}"
}
run_exit_actions() {
    eval "$exit_actions"
    exit_actions=
}

# private_dev SCRIPT ARG...: makes the test run in a mount namespace of its own whose /dev is a
# private tmpfs with the usual device nodes, so that /dev/log is the test's to serve or leave
# out (a real syslog daemon never sees the test's lines, and the real logger(1) and syslog(3)
# are what is tested). The first call runs SCRIPT again inside the namespace and does not
# return; the second one sets up /dev. Skips (77) unless run as root with unshare(1) working.
private_dev() {
    if [ -z "${MAILUNSEAL_TEST_NAMESPACE-}" ]; then
        [ "$(id -u)" = 0 ] || skip "a mount namespace of its own needs root"
        # In a chroot whose root is not a mount point unshare cannot make the mounts private
        # ("cannot change root filesystem propagation"): bind-mount the root onto itself first.
        why=$(unshare -m true 2>&1) ||
            skip "a mount namespace of its own needs unshare -m, which says: $why"
        script=$1
        shift
        MAILUNSEAL_TEST_NAMESPACE=1 exec unshare -m -- sh "$script" "$@"
    fi
    # The new /dev is made aside and then moved over /dev in one step, so that every program
    # starts with a whole /dev (libfaketime opens its clock in /dev/shm at each start); the
    # system's /dev/shm is bound into it. Never under $T, which is removed recursively.
    new=$(mktemp -d "${TMPDIR:-/tmp}/mailunseal-dev.XXXXXX") || exit 1
    mount -t tmpfs -o mode=755,size=1m mailunseal-test-dev "$new" || exit 1
    mknod -m 666 "$new/null" c 1 3 && mknod -m 666 "$new/zero" c 1 5 &&
        mknod -m 666 "$new/full" c 1 7 && mknod -m 666 "$new/random" c 1 8 &&
        mknod -m 666 "$new/urandom" c 1 9 && mknod -m 666 "$new/tty" c 5 0 || exit 1
    mkdir -m 1777 "$new/shm"
    mount --bind /dev/shm "$new/shm" || exit 1
    ln -s /proc/self/fd "$new/fd"
    ln -s /proc/self/fd/0 "$new/stdin"
    ln -s /proc/self/fd/1 "$new/stdout"
    ln -s /proc/self/fd/2 "$new/stderr"
    mount --move "$new" /dev || exit 1
    rmdir "$new"
}

# start_syslog: serves /dev/log (after private_dev and setup_dir); every message goes to
# $T/syslog as one line.
start_syslog() {
    rm -f "$T/syslog"
    perl "$(dirname "$0")/syslog_sink.pl" /dev/log "$T/syslog" &
    syslog_pid=$!
    on_exit stop_syslog
    i=0
    while [ ! -e "$T/syslog" ]; do
        i=$((i + 1))
        [ "$i" -lt 200 ] || { echo "FAIL: the syslog sink did not start"; exit 1; }
        sleep 0.02
    done
    syslog_marks=0
    syslog_seen=0
}

# stop_syslog: stops the sink and takes /dev/log away: nothing takes a syslog line any more.
stop_syslog() {
    [ -n "${syslog_pid-}" ] || return 0
    kill "$syslog_pid" 2> /dev/null
    wait "$syslog_pid" 2> /dev/null
    syslog_pid=
    rm -f /dev/log
}

# syslog_sync: every line sent to syslog so far is in $T/syslog (a datagram socket keeps the
# order of what was sent to it, so a mark sent now arrives after all of them).
syslog_sync() {
    syslog_marks=$((syslog_marks + 1))
    logger --socket-errors=on -t mailunseal-test -- "mark $syslog_marks" || return 1
    i=0
    while ! grep -q "mailunseal-test: mark $syslog_marks\$" "$T/syslog"; do
        i=$((i + 1))
        [ "$i" -lt 250 ] || { echo "the syslog mark did not arrive"; return 1; }
        sleep 0.02
    done
}

# syslog_new: the lines of tag mailunseal that arrived since the last call, in $T/syslog.new.
syslog_new() {
    syslog_sync || return 1
    total=$(wc -l < "$T/syslog")
    sed -n "$((syslog_seen + 1)),${total}p" "$T/syslog" | grep ' mailunseal\[' > "$T/syslog.new"
    syslog_seen=$total
    return 0
}

# need PROGRAM...: skips the test (77) unless every program (a path) is there.
need() {
    for program in "$@"; do
        [ -e "$program" ] || skip "$program not found"
    done
}

# wait_for WHAT COMMAND...: waits up to 15 s for COMMAND to succeed.
wait_for() {
    what=$1
    shift
    i=0
    until "$@"; do
        i=$((i + 1))
        [ "$i" -lt 300 ] || { echo "FAIL: $what"; return 1; }
        sleep 0.05
    done
}

# add_user NAME HOME: a system user of its own group for the test, removed when it ends; its
# password is locked, and its shell is /bin/sh, which maildrop runs its commands with.
add_user() {
    useradd --no-create-home --home-dir "$2" --shell /bin/sh --user-group "$1" ||
        { echo "FAIL: useradd $1"; exit 1; }
    on_exit "userdel -f '$1' 2> /dev/null"
}

# start_dovecot CONF SOCKET: starts a Dovecot instance (its base_dir in CONF), waits for its
# master and the UNIX socket SOCKET; it is stopped when the test ends.
start_dovecot() {
    dovecot_pid_file=$(sed -n 's/^base_dir = //p' "$1")/master.pid
    /usr/sbin/dovecot -c "$1" 2> "$T/dovecot-start.err" || {
        echo "FAIL: dovecot did not start:"
        cat "$T/dovecot-start.err"
        exit 1
    }
    on_exit stop_dovecot
    wait_for "dovecot did not come up" test -s "$dovecot_pid_file" -a -S "$2" || exit 1
    dovecot_pid=$(cat "$dovecot_pid_file")
}

# stop_process PID: TERM, then KILL after 5 s.
stop_process() {
    kill "$1" 2> /dev/null
    i=0
    while kill -0 "$1" 2> /dev/null && [ "$i" -lt 100 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    kill -KILL "$1" 2> /dev/null
}

stop_dovecot() {
    [ -n "${dovecot_pid-}" ] || return 0
    stop_process "$dovecot_pid"
    dovecot_pid=
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
    perl -MIO::Socket::INET -e '
        my $s = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)
            or die "free_port: $!\n";
        print $s->sockport, "\n";'
}

# start_postfix DIR PORT: starts the Postfix instance configured in DIR (its queue_directory
# in DIR/main.cf), waits until its SMTP server answers on 127.0.0.1:PORT; it is stopped when
# the test ends.
start_postfix() {
    postfix_dir=$1
    queue=$(postconf -c "$1" -h queue_directory)
    postfix -c "$1" start > "$T/postfix-start.out" 2>&1 || {
        echo "FAIL: postfix did not start:"
        cat "$T/postfix-start.out"
        exit 1
    }
    on_exit stop_postfix
    wait_for "postfix did not come up" test -s "$queue/pid/master.pid" || exit 1
    postfix_pid=$(tr -d ' ' < "$queue/pid/master.pid")
    wait_for "postfix does not listen on port $2" perl -MIO::Socket::INET -e \
        'IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0]) or exit 1' "$2" ||
        exit 1
}

stop_postfix() {
    [ -n "${postfix_pid-}" ] || return 0
    postfix -c "$postfix_dir" stop > /dev/null 2>&1
    stop_process "$postfix_pid"
    postfix_pid=
}

# install_keyring HOME KEYRING: HOME/.gnupg/secring.gpg (the owner is set by the caller).
install_keyring() {
    mkdir -p "$1/.gnupg"
    chmod 700 "$1/.gnupg"
    cp "$2" "$1/.gnupg/secring.gpg"
    chmod 600 "$1/.gnupg/secring.gpg"
}
