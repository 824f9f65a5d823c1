#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Tests contrib/mailunseal-passthrough.
#   passthrough_test.sh WRAPPER fake                 stand-in filters for every outcome
#   passthrough_test.sh WRAPPER real FILTER DATA_DIR  the real filter: plain | decrypt
set -u
wrapper=$1
mode=$2
. "$(dirname "$0")/lib.sh"

setup_dir
run_user=
mkdir "$T/bin" "$T/tmp" "$T/home"
log=$T/syslog

# A logger that records its arguments and its input lines, so the test sees what reaches syslog.
cat > "$T/bin/logger" <<EOF
#!/bin/sh
if [ "\$#" -gt 0 ] && [ "\${*#*-- }" != "\$*" ]; then
    printf '%s\n' "\$*" >> "$log"
else
    while IFS= read -r line; do printf '%s %s\n' "\$*" "\$line" >> "$log"; done
fi
EOF
chmod 755 "$T/bin/logger"

printf 'Subject: original\nMessage-ID:\n <orig-1@example.org>\n\nthe original body\n' > "$T/message"

# run FILTER [ENV...]: runs the wrapper on $T/message; sets rc, $T/out, $T/err.
run() {
    f=$1
    shift
    : > "$log"
    clean_env PATH="$T/bin:/usr/bin:/bin" HOME="$T/home" TMPDIR="$T/tmp" MAILUNSEAL="$f" "$@" \
        sh "$wrapper" < "$T/message" > "$T/out" 2> "$T/err"
    rc=$?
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

one_log_line() {
    [ "$(wc -l < "$log")" -eq 1 ] || { echo "syslog lines:"; cat "$log"; return 1; }
}

# one_stderr_line PATTERN: the wrapper's standard error is one line matching PATTERN.
one_stderr_line() {
    [ "$(wc -l < "$T/err")" -eq 1 ] && grep -q -e "$1" "$T/err" && return 0
    echo "wrapper stderr:"
    cat "$T/err"
    return 1
}

logged() {
    grep -q -e "$1" "$log" || { echo "syslog lines:"; cat "$log"; return 1; }
}

nothing_logged() {
    [ ! -s "$log" ] || { echo "syslog lines:"; cat "$log"; return 1; }
}

no_temp_left() {
    [ -z "$(ls -A "$T/tmp")" ] || { echo "left in TMPDIR:"; ls -la "$T/tmp"; return 1; }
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

if [ "$mode" = fake ]; then
    printf 'Subject: decrypted\n\nthe secret\n' > "$T/decrypted"
    stub ok "cat >/dev/null; stat -L -c %a /dev/stdin > '$T/mode'; cat '$T/decrypted'"
    stub report 'cat >/dev/null; printf "partial"; echo "OpenPgp: checksum mismatch" >&2; exit 1'
    stub silent 'cat >/dev/null; exit 1'
    stub empty 'cat >/dev/null; exit 0'
    stub crash 'cat >/dev/null; printf "partial"; kill -SEGV $$'
    stub unread 'exit 1'

    run "$T/ok"
    outcome "decrypted" "$T/decrypted"
    check "decrypted: nothing logged" nothing_logged
    check "decrypted: the filter's input is a 0600 temp file" grep -qx 600 "$T/mode"

    run "$T/report"
    outcome "failure" "$T/message"
    check "failure: the report goes to syslog, tagged, with the Message-ID" logged \
        '^-i -t mailunseal -p mail.err -- OpenPgp: checksum mismatch (Message-ID <orig-1@example.org>)$'
    check "failure: one syslog line" one_log_line

    run "$T/silent"
    outcome "not for us" "$T/message"
    check "not for us: nothing logged" nothing_logged

    run "$T/unread"
    outcome "input left unread" "$T/message"

    run "$T/empty"
    outcome "exit 0, no output" "$T/message"
    check "exit 0, no output: noted in syslog" logged 'wrote nothing'

    run "$T/crash"
    outcome "killed by a signal" "$T/message"
    check "killed by a signal: noted in syslog" logged 'status 139'

    run "$T/missing"
    outcome "filter missing" "$T/message"
    check "filter missing: noted in syslog" logged 'cannot run'

    # A report on several lines (a wrapped failure) is one syslog line.
    stub nested 'cat >/dev/null; printf "mime error: Error in input stream;\n  nested exception is:\n\tio error: bad\n" >&2; exit 1'
    run "$T/nested"
    outcome "nested report" "$T/message"
    check "nested report: one syslog line" one_log_line
    check "nested report: joined" logged \
        'mail.err -- mime error: Error in input stream;   nested exception is:  io error: bad (Message-ID'

    # The sender's Message-ID cannot add a log line or control characters.
    printf 'Message-ID: <a\033[31m\r\n\tb@example.org>\r\nSubject: x\r\n\r\nbody\r\n' > "$T/hostile"
    : > "$log"
    clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" MAILUNSEAL="$T/report" \
        sh "$wrapper" < "$T/hostile" > "$T/out" 2> "$T/err"
    rc=$?
    check "hostile Message-ID: exit status 0" status_is 0
    check "hostile Message-ID: one syslog line" one_log_line
    check "hostile Message-ID: printable only" logged '(Message-ID <a\[31m b@example.org>)$'

    # While the filter runs, nothing is in TMPDIR; killing both leaves nothing either.
    stub slow "cat >/dev/null; printf 'secret plaintext'; echo \$\$ > '$T/slow.pid'; sleep 30"
    clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" MAILUNSEAL="$T/slow" \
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

    # No syslog to take the report: said once on the wrapper's standard error, with the report.
    printf '#!/bin/sh\necho "logger: socket /dev/log: No such file or directory" >&2\nexit 1\n' \
        > "$T/bin/logger"
    run "$T/report"
    check "logger failing: exit status 0" status_is 0
    check "logger failing: output" output_is "$T/message"
    check "logger failing: one line on stderr with the report" one_stderr_line \
        '^mailunseal-passthrough: no syslog to take the report: OpenPgp: checksum mismatch (Message-ID <orig-1@example.org>)$'
    run "$T/silent"
    outcome "logger failing, nothing to report" "$T/message"

    # No logger at all: PATH with only what the wrapper needs.
    mkdir "$T/nologger"
    for tool in awk cat cut dd mktemp rm tr wc; do ln -s "$(command -v "$tool")" "$T/nologger/$tool"; done
    : > "$log"
    clean_env PATH="$T/nologger" TMPDIR="$T/tmp" MAILUNSEAL="$T/report" \
        /bin/sh "$wrapper" < "$T/message" > "$T/out" 2> "$T/err"
    rc=$?
    check "logger absent: exit status 0" status_is 0
    check "logger absent: output" output_is "$T/message"
    check "logger absent: one line on stderr" one_stderr_line 'no syslog to take the report'

    # The wrapper's own failures: input unreadable, output unwritable.
    clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" MAILUNSEAL="$T/ok" \
        sh "$wrapper" <&- > "$T/out" 2> "$T/err"
    rc=$?
    check "closed stdin: non-zero exit" [ "$rc" -ne 0 ]
    check "closed stdin: stderr empty" stderr_empty
    check "closed stdin: nothing written" [ ! -s "$T/out" ]
    mkdir "$T/dir-as-input"
    clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" MAILUNSEAL="$T/ok" \
        sh "$wrapper" < "$T/dir-as-input" > "$T/out" 2> "$T/err"
    rc=$?
    check "unreadable stdin: non-zero exit" [ "$rc" -ne 0 ]
    check "unreadable stdin: stderr empty" stderr_empty
    check "unreadable stdin: temp files removed" no_temp_left
    for f in ok silent; do
        clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" MAILUNSEAL="$T/$f" \
            sh "$wrapper" < "$T/message" > /dev/full 2> "$T/err"
        rc=$?
        check "$f, output unwritable: non-zero exit" [ "$rc" -ne 0 ]
        check "$f, output unwritable: stderr empty" stderr_empty
        check "$f, output unwritable: temp files removed" no_temp_left
    done
    clean_env PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/no-such-dir" MAILUNSEAL="$T/ok" \
        sh "$wrapper" < "$T/message" > "$T/out" 2> "$T/err"
    rc=$?
    check "no temp dir: non-zero exit" [ "$rc" -ne 0 ]
    check "no temp dir: stderr empty" stderr_empty
    finish
fi

filter=$3
data=$4
case=$5
install_home "$data/secring.gpg"
run_real() {
    : > "$log"
    clean_env PATH="$T/bin:/usr/bin:/bin" HOME="$T/home" TMPDIR="$T/tmp" LC_ALL=C.UTF-8 \
        MAILUNSEAL="$filter" sh "$wrapper" < "$1" > "$T/out" 2> "$T/err"
    rc=$?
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
    *)
        echo "unknown case $case"
        exit 2
        ;;
esac
finish
