#!/bin/sh
# The filter at a terminal (a pseudo-terminal that script(1) makes): without an option it says
# once on standard error that it reads a message from standard input, then reads it as always;
# --help and -h print the usage and read nothing.
#   terminal_test.sh FILTER
set -u
filter=$1
. "$(dirname "$0")/lib.sh"
command -v script > /dev/null || skip "script not found (util-linux)"
setup_dir
notice='mailunseal: reading a message from standard input (see mailunseal --help)'

# at_terminal INPUT COMMAND: runs COMMAND with a pseudo-terminal as its standard input, output
# and error, INPUT typed at it; $T/screen is what the terminal showed, CR removed.
at_terminal() {
    printf '%b' "$1" | clean_env TERM=dumb PATH=/usr/bin:/bin HOME="$T" \
        timeout 20 script -qec "$2" /dev/null > "$T/screen.raw" 2>&1
    rc=$?
    tr -d '\r' < "$T/screen.raw" > "$T/screen"
}

# shows COUNT TEXT: the terminal showed TEXT on COUNT lines.
shows() {
    n=$(grep -c -x -F -e "$2" "$T/screen")
    [ "$n" -eq "$1" ] && return 0
    echo "\"$2\" on $n lines, expected $1; the terminal showed:"
    cat "$T/screen"
    return 1
}

status_is() {
    [ "$rc" -eq "$1" ] || { echo "exit status $rc, expected $1"; cat "$T/screen"; return 1; }
}

# A plain message typed at the terminal, then end of file (^D): declined as always.
at_terminal 'From: a@example.org\nSubject: typed\n\nhello\n\004' \
    "'$filter'; echo \"status \$?\""
check "a plain message: read to its end" shows 1 'status 1'
check "a plain message: the notice, once" shows 1 "$notice"
check "a plain message: nothing else said" sh -c "! grep -q -e 'error' '$T/screen'"

for option in --help -h; do
    at_terminal '' "'$filter' $option"
    check "$option: exit status 0" status_is 0
    check "$option: the usage" shows 1 'Usage: mailunseal < MESSAGE > DECRYPTED-MESSAGE'
    check "$option: no notice" shows 0 "$notice"
done

# Not at a terminal: nothing is said.
printf 'From: a@example.org\n\nhello\n' | "$filter" > /dev/null 2> "$T/err"
check "a pipe: nothing on standard error" test ! -s "$T/err"
finish
