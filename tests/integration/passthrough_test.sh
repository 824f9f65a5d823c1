#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Tests contrib/mailunseal-passthrough with the real logger(1) and a syslog socket served by the
# test in a mount namespace of its own (taken away for the cases without syslog).
#   passthrough_test.sh WRAPPER fake                 stand-in filters for every outcome
#   passthrough_test.sh WRAPPER bounds               the Message-ID read, temporary files, TMPDIR
#   passthrough_test.sh WRAPPER real FILTER DATA_DIR  the real filter: plain | decrypt | failure
set -u
wrapper=$1
mode=$2
. "$(dirname "$0")/lib.sh"
private_dev "$0" "$@"

setup_dir
start_syslog
mkdir "$T/bin" "$T/tmp"
install_home /dev/null

# $T/w runs the wrapper as the process that it starts as, and notes its PID in $T/pid.
printf '#!/bin/sh\necho $$ > "%s"\nexec /bin/sh "%s" "$@"\n' "$T/pid" "$wrapper" > "$T/w"

printf 'Subject: original\nMessage-ID:\n <orig-1@example.org>\n\nthe original body\n' > "$T/message"

# run FILTER [ENV...]: runs the wrapper for user alice on $T/message; sets rc, pid, $T/out,
# $T/err and $T/syslog.new.
run() {
    run_on "$T/message" "$@"
}

# run_on MESSAGE FILTER [ENV...] [-- WRAPPER-ARG...]
run_on() {
    msg=$1
    f=$2
    shift 2
    env_args=
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        env_args="$env_args $1"
        shift
    done
    [ "$#" -gt 0 ] && shift
    # shellcheck disable=SC2086 # the variables are words without blanks
    clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" MAILUNSEAL="$f" \
        $env_args $limit sh "$T/w" "$@" < "$msg" > "$T/out" 2> "$T/err"
    rc=$?
    pid=$(cat "$T/pid")
    syslog_new
}

status_is() {
    [ "$rc" -eq "$1" ] || { echo "exit status $rc, expected $1"; return 1; }
}

stderr_empty() {
    [ ! -s "$T/err" ] || { echo "wrapper stderr:"; cat "$T/err"; return 1; }
}

output_is() {
    cmp -s "$T/out" "$1" || { echo "output:"; head -5 "$T/out"; return 1; }
}

# logged PRIORITY TEXT: the run's one syslog line, facility mail, tag mailunseal and the
# wrapper's PID, is exactly TEXT.
logged() {
    case $1 in notice) pri=21 ;; err) pri=19 ;; esac
    if [ "$(wc -l < "$T/syslog.new")" -eq 1 ] &&
        grep -q -x -F -e "$2" "$T/syslog.new.text" 2> /dev/null; then
        return 0
    fi
    printf 'expected one syslog line <%s>...mailunseal[%s]: %s; got:\n' "$pri" "$pid" "$2"
    cat "$T/syslog.new"
    return 1
}

# The text of the new syslog lines once their header matched the priority and the PID.
syslog_text() {
    sed -n "s/^<$pri>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]* mailunseal\[$pid\]: //p" \
        "$T/syslog.new" > "$T/syslog.new.text"
}

logs() {
    case $1 in notice) pri=21 ;; err) pri=19 ;; esac
    syslog_text
    logged "$@"
}

# logs_matching PATTERN: one syslog line, matching PATTERN (a basic regular expression).
logs_matching() {
    [ "$(wc -l < "$T/syslog.new")" -eq 1 ] && grep -q -e "$1" "$T/syslog.new" && return 0
    echo "syslog lines:"
    cat "$T/syslog.new"
    return 1
}

nothing_logged() {
    [ ! -s "$T/syslog.new" ] || { echo "syslog lines:"; cat "$T/syslog.new"; return 1; }
}

# one_stderr_line TEXT: the wrapper's standard error is the line syslog would have shown.
one_stderr_line() {
    [ "$(wc -l < "$T/err")" -eq 1 ] && grep -q -x -F -e "mailunseal[$pid]: $1" "$T/err" &&
        return 0
    echo "wrapper stderr:"
    cat "$T/err"
    return 1
}

no_temp_left() {
    [ -z "$(ls -A "$T/tmp")" ] || { echo "left in TMPDIR:"; ls -laR "$T/tmp"; return 1; }
}

# stub NAME BODY: a stand-in filter.
stub() {
    printf '#!/bin/sh\n%s\n' "$2" > "$T/$1"
    chmod 755 "$T/$1"
}

outcome() {
    # outcome WHAT EXPECTED_OUTPUT: the common checks of one run.
    check "$1: exit status 0" status_is 0
    check "$1: output" output_is "$2"
    check "$1: stderr empty" stderr_empty
    check "$1: temp files removed" no_temp_left
}

mid='Message-ID <orig-1@example.org>'
limit=
umask 022

if [ "$mode" = fake ]; then
    printf 'Subject: decrypted\n\nthe secret\n' > "$T/decrypted"
    stub ok "cat >/dev/null; stat -L -c %a /dev/stdin > '$T/mode'; cat '$T/decrypted'"
    stub report 'cat >/dev/null; printf "partial"; echo "OpenPgp: checksum mismatch" >&2; exit 1'
    stub silent 'cat >/dev/null; exit 1'
    stub empty 'cat >/dev/null; exit 0'
    stub crash 'cat >/dev/null; printf "partial"; kill -SEGV $$'
    stub unread 'exit 1'
    stub records "touch '$T/filter-ran'; cat"

    run "$T/ok"
    outcome "decrypted" "$T/decrypted"
    check "decrypted: nothing logged" nothing_logged
    check "decrypted: the filter's input is a 0600 temp file" grep -qx 600 "$T/mode"

    run "$T/report"
    outcome "failure" "$T/message"
    check "failure: one syslog line, mail.err, tag and PID, user and Message-ID" logs err \
        "user alice, $mid: OpenPgp: checksum mismatch"

    run "$T/silent"
    outcome "not for us" "$T/message"
    check "not for us: nothing logged" nothing_logged

    run "$T/unread"
    outcome "input left unread" "$T/message"

    run "$T/empty"
    outcome "exit 0, no output" "$T/message"
    check "exit 0, no output: noted in syslog" logs notice \
        "user alice, $mid: $T/empty wrote nothing; the original message was passed on"

    run "$T/crash"
    outcome "killed by a signal" "$T/message"
    check "killed by a signal: noted in syslog" logs err \
        "user alice, $mid: $T/crash ended with status 139; the original message was passed on"

    run "$T/missing"
    outcome "filter missing" "$T/message"
    check "filter missing: noted in syslog" logs_matching "cannot run $T/missing (.*not found)"

    # A report on several lines (a wrapped failure) is one syslog line.
    stub nested 'cat >/dev/null; printf "mime error: Error in input stream;\n  nested exception is:\n\tio error: bad\n" >&2; exit 1'
    run "$T/nested"
    outcome "nested report" "$T/message"
    check "nested report: one line, joined" logs err \
        "user alice, $mid: mime error: Error in input stream;   nested exception is:  io error: bad"

    # The sender's Message-ID and the user name cannot add a log line or control characters.
    printf 'Message-ID: <a\033[31m\r\n\tb@example.org>\r\nSubject: x\r\n\r\nbody\r\n' > "$T/hostile"
    run_on "$T/hostile" "$T/report"
    check "hostile Message-ID: exit status 0" status_is 0
    check "hostile Message-ID: printable only, one line" logs err \
        "user alice, Message-ID <a[31m b@example.org>: OpenPgp: checksum mismatch"
    run "$T/report" "USER=$(printf 'eve\033x')"
    check "hostile user name: printable only, one line" logs err \
        "user evex, $mid: OpenPgp: checksum mismatch"
    printf 'Subject: none\n\nbody\n' > "$T/no-id"
    run_on "$T/no-id" "$T/report"
    check "no Message-ID: said so" logs err "user alice, no Message-ID: OpenPgp: checksum mismatch"

    # A user without a keyring has not been enrolled: passed on as it is, no filter, no log.
    run "$T/records" "HOME=$T/nobody-home"
    outcome "not enrolled" "$T/message"
    check "not enrolled: the filter did not run" test ! -e "$T/filter-ran"
    check "not enrolled: nothing logged" nothing_logged
    run "$T/records" "HOME=$T/nobody-home" -- sh -c "cat > '$T/got'; exit 3"
    check "not enrolled, COMMAND: its exit status" status_is 3
    check "not enrolled, COMMAND: it got the original" cmp -s "$T/got" "$T/message"
    check "not enrolled, COMMAND: the filter did not run" test ! -e "$T/filter-ran"

    # COMMAND gets the result on its standard input and the caller's umask; its status is the
    # wrapper's.
    for f in ok report; do
        expected=$T/message
        [ "$f" = ok ] && expected=$T/decrypted
        rm -f "$T/got"
        run "$T/$f" -- sh -c "umask > '$T/umask'; cat > '$T/got'; exit 5"
        check "$f, COMMAND: the wrapper ends with its status" status_is 5
        check "$f, COMMAND: it got the result" cmp -s "$T/got" "$expected"
        check "$f, COMMAND: with the caller's umask" grep -qx 0022 "$T/umask"
        check "$f, COMMAND: temp files removed" no_temp_left
    done
    run "$T/ok" -- cat
    check "COMMAND without --: exit status" status_is 0
    check "COMMAND without --: output" output_is "$T/decrypted"
    run "$T/ok" -- no-such-mda -d alice
    check "COMMAND missing: EX_TEMPFAIL" status_is 75
    check "COMMAND missing: noted in syslog" logs err \
        "user alice, no Message-ID: cannot run no-such-mda: not found; the message is deferred"
    check "COMMAND missing: nothing written" test ! -s "$T/out"

    # The filter installed beside the wrapper (reached through a link) goes before MAILUNSEAL.
    mkdir -p "$T/inst/bin" "$T/links"
    cp "$wrapper" "$T/inst/bin/mailunseal-passthrough"
    chmod 755 "$T/inst/bin/mailunseal-passthrough"
    cp "$T/ok" "$T/inst/bin/mailunseal"
    ln -s "$T/inst/bin/mailunseal-passthrough" "$T/links/mailunseal-passthrough"
    clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" MAILUNSEAL="$T/report" \
        "$T/links/mailunseal-passthrough" < "$T/message" > "$T/out" 2> "$T/err"
    rc=$?
    syslog_new
    outcome "filter beside the wrapper" "$T/decrypted"
    check "filter beside the wrapper: nothing logged" nothing_logged

    # --help reads nothing of standard input.
    clean_env PATH=/usr/bin:/bin sh -c "sh '$wrapper' --help > '$T/help'; cat > '$T/rest'" \
        < "$T/message"
    check "--help: usage" grep -q '^usage: mailunseal-passthrough \[--\] \[COMMAND' "$T/help"
    check "--help: standard input left unread" cmp -s "$T/rest" "$T/message"

    # While the filter runs, nothing is in TMPDIR; killing both leaves nothing either.
    stub slow "cat >/dev/null; printf 'secret plaintext'; echo \$\$ > '$T/slow.pid'; sleep 30"
    # (env -i, not clean_env: the signals go to the process that becomes the wrapper.)
    env -i PATH=/usr/bin:/bin HOME="$T/home" TMPDIR="$T/tmp" MAILUNSEAL="$T/slow" \
        sh "$wrapper" < "$T/message" > "$T/out" 2> "$T/err" &
    wrapper_pid=$!
    i=0
    while [ ! -s "$T/slow.pid" ] && [ "$i" -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
    check "running: the filter started" [ -s "$T/slow.pid" ]
    check "running: nothing in TMPDIR" no_temp_left
    kill -KILL "$wrapper_pid" 2> /dev/null
    [ -s "$T/slow.pid" ] && kill -KILL "$(cat "$T/slow.pid")" 2> /dev/null
    wait "$wrapper_pid" 2> /dev/null
    check "killed: nothing in TMPDIR" no_temp_left

    # The wrapper's own failures: input unreadable, output unwritable. A closed standard input
    # cannot be had under libfaketime (scripts/test-faked-clock.sh), whose shared memory,
    # opened at every process's start, takes descriptor 0.
    case ${LD_PRELOAD-} in
        *libfaketime*) echo "closed stdin: not run with libfaketime preloaded" ;;
        *)
            clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" \
                MAILUNSEAL="$T/ok" sh "$T/w" <&- > "$T/out" 2> "$T/err"
            rc=$?
            pid=$(cat "$T/pid")
            syslog_new
            check "closed stdin: EX_TEMPFAIL" status_is 75
            check "closed stdin: stderr empty" stderr_empty
            check "closed stdin: nothing written" [ ! -s "$T/out" ]
            check "closed stdin: noted in syslog" logs_matching \
                'cannot keep the message (.*); it is deferred$'
            ;;
    esac
    mkdir "$T/dir-as-input"
    run_on "$T/dir-as-input" "$T/ok"
    check "unreadable stdin: EX_TEMPFAIL" status_is 75
    check "unreadable stdin: stderr empty" stderr_empty
    check "unreadable stdin: temp files removed" no_temp_left
    check "unreadable stdin: noted in syslog" logs err \
        "user alice, no Message-ID: cannot keep the message (-: Is a directory); it is deferred"
    for f in ok silent; do
        clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" MAILUNSEAL="$T/$f" \
            sh "$T/w" < "$T/message" > /dev/full 2> "$T/err"
        rc=$?
        pid=$(cat "$T/pid")
        syslog_new
        check "$f, output unwritable: EX_TEMPFAIL" status_is 75
        check "$f, output unwritable: stderr empty" stderr_empty
        check "$f, output unwritable: temp files removed" no_temp_left
        check "$f, output unwritable: noted in syslog" logs err \
            "user alice, $mid: cannot pass the message on (write error: No space left on device); it is deferred"
    done

    # A message larger than the file size limit (ulimit -f): the copy fails like a full disk.
    { cat "$T/message"; head -c 3000 /dev/zero | tr '\0' x | fold -w 60; } > "$T/large"
    limit="prlimit --fsize=1024 --"
    run_on "$T/large" "$T/ok"
    limit=
    check "file size limit: EX_TEMPFAIL" status_is 75
    check "file size limit: stderr empty" stderr_empty
    check "file size limit: nothing written" [ ! -s "$T/out" ]
    check "file size limit: temp files removed" no_temp_left
    check "file size limit: noted in syslog" logs err \
        "user alice, no Message-ID: cannot keep the message (-: File too large); it is deferred"

    # No syslog to take the line (the real logger, no socket at /dev/log): the same line once
    # on the wrapper's standard error. Then a /dev/log that is not a socket.
    stop_syslog
    for how in absent not-a-socket; do
        [ "$how" = not-a-socket ] && : > /dev/log
        for f in report silent; do
            clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" \
                MAILUNSEAL="$T/$f" sh "$T/w" < "$T/message" > "$T/out" 2> "$T/err"
            rc=$?
            pid=$(cat "$T/pid")
            check "no syslog ($how), $f: exit status 0" status_is 0
            check "no syslog ($how), $f: output" output_is "$T/message"
        done
        check "no syslog ($how): nothing to report, stderr empty" stderr_empty
        clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" \
            MAILUNSEAL="$T/report" sh "$T/w" < "$T/message" > "$T/out" 2> "$T/err"
        pid=$(cat "$T/pid")
        check "no syslog ($how): the line on stderr" one_stderr_line \
            "user alice, $mid: OpenPgp: checksum mismatch"
    done
    rm -f /dev/log

    # No logger at all: PATH with only what the wrapper needs.
    mkdir "$T/nologger"
    for tool in awk cat cut dd getent head id mkdir od readlink rm tr wc; do
        ln -s "$(command -v "$tool")" "$T/nologger/$tool"
    done
    clean_env PATH="$T/nologger" HOME="$T/home" USER=alice TMPDIR="$T/tmp" MAILUNSEAL="$T/report" \
        /bin/sh "$T/w" < "$T/message" > "$T/out" 2> "$T/err"
    rc=$?
    pid=$(cat "$T/pid")
    check "logger absent: exit status 0" status_is 0
    check "logger absent: output" output_is "$T/message"
    check "logger absent: the line on stderr" one_stderr_line \
        "user alice, $mid: OpenPgp: checksum mismatch"
    finish
fi

if [ "$mode" = bounds ]; then
    stub report 'cat >/dev/null; echo "OpenPgp: checksum mismatch" >&2; exit 1'
    # The Message-ID comes from the first 64 KiB of the header block, read once: a 50 MiB
    # header line costs what copying it costs. Each process of the wrapper gets 3 s of CPU
    # (copying 50 MiB takes a small fraction of that; a scan that goes over the line again
    # and again takes far longer and is killed, and the Message-ID is then missing).
    # make_message NAME: the message NAME (made when it is run, to keep the disk use small).
    make_message() {
        case $1 in
            id-first) { printf 'Message-ID: <first@example.org>\nX-Long: '; long_line
                printf '\n\nbody\n'; } ;;
            id-late) { printf 'X-Long: '; long_line
                printf '\nMessage-ID: <late@example.org>\n\nbody\n'; } ;;
            # 70 000 short header lines, the Message-ID after them: beyond the first 64 KiB.
            id-deep) { awk 'BEGIN { for (i = 0; i < 70000; i++) print "X-N: 1" }'
                printf 'Message-ID: <deep@example.org>\n\nbody\n'; } ;;
        esac > "$T/$1"
    }
    long_line() {
        head -c 52428800 /dev/zero | tr '\0' a
    }
    limit="prlimit --cpu=3 --"
    for m in id-first:'Message-ID <first@example.org>' id-late:'no Message-ID' \
        id-deep:'no Message-ID'; do
        make_message "${m%%:*}"
        run_on "$T/${m%%:*}" "$T/report"
        check "${m%%:*}: exit status 0" status_is 0
        check "${m%%:*}: the original passed on" cmp -s "$T/out" "$T/${m%%:*}"
        check "${m%%:*}: temp files removed" no_temp_left
        check "${m%%:*}: ${m#*:} in the report" logs err \
            "user alice, ${m#*:}: OpenPgp: checksum mismatch"
        rm -f "$T/${m%%:*}" "$T/out"
    done
    limit=

    # Killed (TERM or HUP) at any moment from its start, the wrapper leaves nothing in
    # TMPDIR: 60 runs, each signalled a little later than the one before (env -i: the signal
    # goes to the process that becomes the wrapper).
    stub quick 'cat >/dev/null; exit 1'
    left=0
    i=0
    while [ "$i" -lt 60 ]; do
        env -i PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" \
            MAILUNSEAL="$T/quick" sh "$wrapper" < "$T/message" > /dev/null 2>&1 &
        w=$!
        [ "$i" -gt 0 ] && sleep "0.00$((i % 10))"
        case $((i % 2)) in 0) sig=TERM ;; 1) sig=HUP ;; esac
        kill -s "$sig" "$w" 2> /dev/null
        wait "$w" 2> /dev/null
        [ -z "$(ls -A "$T/tmp")" ] || { left=$((left + 1)); rm -rf "${T:?}/tmp/"*; }
        i=$((i + 1))
    done
    check "killed right after the start: nothing left in TMPDIR (runs that left some: $left)" \
        [ "$left" -eq 0 ]
    syslog_new

    # An unusable TMPDIR: deferred, and said in syslog.
    for tmp in "$T/no-such-dir" "$T/message"; do
        run "$T/report" "TMPDIR=$tmp"
        check "TMPDIR $tmp: EX_TEMPFAIL" status_is 75
        check "TMPDIR $tmp: nothing written" test ! -s "$T/out"
        check "TMPDIR $tmp: noted in syslog" logs_matching \
            ": user alice, no Message-ID: cannot make a temporary directory in $tmp (.*); the message is deferred$"
    done
    finish
fi

filter=$3
data=$4
case=$5
install_home "$data/secring.gpg"
[ "$case" = failure ] && install_home "$data/secring-protected.gpg"
run_real() {
    clean_env PATH=/usr/bin:/bin HOME="$T/home" USER=alice TMPDIR="$T/tmp" LC_ALL=C.UTF-8 \
        MAILUNSEAL="$filter" sh "$T/w" < "$1" > "$T/out" 2> "$T/err"
    rc=$?
    pid=$(cat "$T/pid")
    syslog_new
}
case $case in
    plain)
        for msg in plain not-for-us; do
            run_real "$data/$msg.eml"
            outcome "$msg" "$data/$msg.eml"
            check "$msg: nothing logged" nothing_logged
        done
        ;;
    decrypt)
        run_real "$data/encrypted.eml"
        check "exit status 0" status_is 0
        check "stderr empty" stderr_empty
        check "the output is decrypted" decrypted "$T/out" 'PINEAPPLE-7'
        check "nothing logged" nothing_logged
        check "temp files removed" no_temp_left
        ;;
    failure)
        run_real "$data/encrypted.eml"
        outcome "key with a passphrase" "$data/encrypted.eml"
        check "key with a passphrase: the report in syslog, user and Message-ID" logs_matching \
            ": user alice, Message-ID <encrypted-1@example.org>: openpgp error: "
        ;;
    *)
        echo "unknown case $case"
        exit 2
        ;;
esac
finish
