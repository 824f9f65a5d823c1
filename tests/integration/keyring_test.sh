#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Tests contrib/mailunseal-keyring with GnuPG-made keys (data/keyring, see make-keyring-keys.sh)
# in a user's GnuPG home, without a terminal, then the filter on a message encrypted to them.
#   keyring_test.sh SCRIPT FILTER DATA_DIR CASE
# CASE: protected | plain | all | terminal | wrong-passphrase | no-key | signing-only |
#       german | closed-stderr | signals | add | version | root-for-user | root-refuses
set -u
script=$1
filter=$2
data=$3
case=$4
. "$(dirname "$0")/lib.sh"

command -v gpg > /dev/null || skip "gpg not found (install gnupg)"

setup_dir
mkdir -p "$T/bin" "$T/home" "$T/tmp"
chmod 700 "$T/home"
# The script runs the filter that lies beside it.
cp "$script" "$T/bin/mailunseal-keyring"
cp "$filter" "$T/bin/mailunseal"
chmod 755 "$T/bin/mailunseal-keyring" "$T/bin/mailunseal"
keys=$data/keyring
src=$T/home/.gnupg-main
mkdir -m 700 "$src"
echo 's2k-count 65536' > "$src/gpg-agent.conf"
trap 'gpgconf --homedir "$src" --kill all 2>/dev/null; rm -rf "$T"' EXIT
# protected.asc has the passphrase "correct horse"; other.asc, "battery staple", is imported by
# the cases that need two passphrases.
for k in protected plain signer; do
    printf '%s\n' 'correct horse' | gpg --homedir "$src" --batch --no-tty --quiet \
        --pinentry-mode loopback --passphrase-fd 0 --import "$keys/$k.asc" 2> /dev/null
done

import_other() {
    gpg --homedir "$src" --batch --no-tty --quiet --import "$keys/other.asc" 2> /dev/null
}

# make ARGS...: runs the keyring maker as the user would from a cron job or ssh without a
# terminal; the passphrase (if any) on descriptor 3 from $T/pass.
make_keyring() {
    clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" TMPDIR="$T/tmp" \
        mailunseal-keyring --homedir "$src" --passphrase-fd 3 "$@" < /dev/null > "$T/out" 2> "$T/err" 3< "$T/pass"
    rc=$?
}

status_is() {
    [ "$rc" -eq "$1" ] && return 0
    echo "exit status $rc, expected $1; stderr:"
    cat "$T/err"
    return 1
}

keyring=$T/home/.gnupg/secring.gpg


mode_0600() {
    [ "$(stat -c %a "$keyring")" = 600 ] || { stat -c %a "$keyring"; return 1; }
}

lines_are() {
    # lines_are PATTERN COUNT: COUNT lines of --list-keys output match PATTERN.
    n=$(grep -c -e "$1" "$T/out")
    [ "$n" -eq "$2" ] && return 0
    echo "$n lines match \"$1\", expected $2:"
    cat "$T/out"
    return 1
}

# nothing_left: no temporary home beside the keyring, and no agent still running for one.
nothing_left() {
    left=$(find "$T/home/.gnupg" -mindepth 1 ! -name secring.gpg)
    [ -z "$left" ] || { echo "left behind:"; echo "$left"; return 1; }
    agents=$(pgrep -a -f "$T/home/.gnupg/mailunseal-keyring\.")
    [ -z "$agents" ] || { echo "still running:"; echo "$agents"; return 1; }
}

no_keyring() {
    [ ! -e "$keyring" ] || { echo "$keyring was written"; return 1; }
}

says() {
    grep -q -e "$1" "$T/err" || { echo "stderr:"; cat "$T/err"; return 1; }
}

# decrypts RECIPIENT WORD: a PGP/MIME message that gpg encrypts to RECIPIENT decrypts with the
# keyring that was made.
decrypts() {
    printf 'Content-Type: text/plain\r\n\r\n%s\r\n' "$2" > "$T/entity"
    gpg --homedir "$src" --batch --no-tty --quiet --trust-model always --armor \
        --encrypt -r "$1" < "$T/entity" > "$T/payload.asc" || return 1
    {
        printf 'From: a@example.org\r\nTo: b@example.org\r\nSubject: test\r\n'
        printf 'MIME-Version: 1.0\r\n'
        printf 'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted"; boundary="b"\r\n\r\n'
        printf -- '--b\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n\r\n'
        printf -- '--b\r\nContent-Type: application/octet-stream\r\n\r\n'
        sed 's/$/\r/' "$T/payload.asc"
        printf -- '--b--\r\n'
    } > "$T/message.eml"
    # shellcheck disable=SC2086 # the user to run as: words or none
    clean_env HOME="$T/home" ${decrypt_as:-} "$T/bin/mailunseal" < "$T/message.eml" \
        > "$T/decrypted" 2> "$T/filter.err"
    frc=$?
    [ "$frc" -eq 0 ] && grep -q "$2" "$T/decrypted" && return 0
    echo "mailunseal exited with $frc:"
    cat "$T/filter.err"
    return 1
}

# still_protected KEY: every part of KEY in the main home is still protected in its agent.
still_protected() {
    for grip in $(gpg --homedir "$src" --batch --with-colons --with-keygrip -K "$1" |
        awk -F: '$1 == "grp" { print $10 }'); do
        info=$(gpg-connect-agent --homedir "$src" "KEYINFO $grip" /bye)
        # S KEYINFO GRIP TYPE SERIALNO IDSTR CACHED PROTECTION ...: P protected, C clear.
        [ "$(printf '%s\n' "$info" | awk '$2 == "KEYINFO" { print $8 }')" = P ] ||
            { echo "$grip: $info"; return 1; }
    done
}

# owned_by USER MODE PATH: PATH belongs to USER and has MODE.
owned_by() {
    got=$(stat -c '%U %a' "$3")
    [ "$got" = "$1 $2" ] || { echo "$3: $got, expected $1 $2"; return 1; }
}

# all_owned_by USER DIR: nothing under DIR belongs to anyone else.
all_owned_by() {
    others=$(find "$2" ! -user "$1")
    [ -z "$others" ] || { echo "not $1's:"; printf '%s\n' "$others"; return 1; }
}

# as_nobody: the user "nobody" with the files of the test handed over to it.
as_nobody() {
    [ "$(id -u)" = 0 ] || skip "running another user's home needs root"
    gpgconf --homedir "$src" --kill all 2> /dev/null
    chmod 755 "$T"
    chown -R nobody "$T/home" "$T/bin"
    decrypt_as="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups --"
}

case $case in
    protected)
        # A key with three subkeys and a passphrase containing a space, read from descriptor 3.
        printf '%s\n' 'correct horse' > "$T/pass"
        make_keyring protected@keyring.example.org
        check "exit status 0" status_is 0
        check "the keyring is mode 0600" mode_0600
        check "four keys listed" lines_are '^[ps][a-z]* *[0-9A-F]\{16\}  v4  RSA 1024' 4
        # All four are RSA (algorithm 1): the filter, like key selection, reads no usage flags.
        check "all four can decrypt" lines_are 'can decrypt$' 4
        check "none is left protected" lines_are 'passphrase' 0
        check "nothing but the keyring is left" nothing_left
        check "a message to the key decrypts" decrypts protected@keyring.example.org TANGERINE
        check "the main home keeps the passphrases" still_protected protected@keyring.example.org
        ;;
    plain)
        # A key with two subkeys and no passphrase, no descriptor given, no terminal.
        : > "$T/pass"
        clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" \
            mailunseal-keyring --homedir "$src" plain@keyring.example.org \
            < /dev/null > "$T/out" 2> "$T/err"
        rc=$?
        check "exit status 0" status_is 0
        check "three keys listed" lines_are '  v4  RSA 1024' 3
        check "nothing but the keyring is left" nothing_left
        check "a message to the key decrypts" decrypts plain@keyring.example.org APRICOT
        ;;
    all)
        # Every secret key of the home: one protected, two without passphrase.
        printf '%s\n' 'correct horse' > "$T/pass"
        printf 'old\n' > "$T/old-keyring"
        mkdir -m 700 "$T/home/.gnupg"
        cp "$T/old-keyring" "$keyring"
        make_keyring
        check "exit status 0" status_is 0
        check "eight keys listed" lines_are '  v4  ' 8
        check "the DSA key signs only" lines_are 'DSA 2048 *cannot decrypt: signing-only' 1
        check "the old keyring is replaced" sh -c "! cmp -s '$keyring' '$T/old-keyring'"
        check "the keyring is mode 0600" mode_0600
        check "a message to the protected key decrypts" decrypts protected@keyring.example.org \
            QUINCE
        ;;
    terminal)
        # No descriptor: the passphrase is asked once at the terminal (a pseudo-terminal here).
        command -v script > /dev/null || skip "script not found (util-linux)"
        printf '%s\n' 'correct horse' |
            clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" TERM=dumb \
                script -qec "mailunseal-keyring --homedir '$src' protected@keyring.example.org" \
                /dev/null > "$T/out" 2>&1
        rc=$?
        cp "$T/out" "$T/err"
        check "exit status 0" status_is 0
        check "the passphrase is asked once" lines_are 'Passphrase of the keys' 1
        check "four keys can decrypt" lines_are 'can decrypt' 4
        check "a message to the key decrypts" decrypts protected@keyring.example.org MEDLAR
        ;;
    wrong-passphrase)
        printf 'wrong horse\n' > "$T/pass"
        make_keyring protected@keyring.example.org
        check "exit status 1" status_is 1
        check "no keyring written" no_keyring
        check "the report names the passphrase" says 'passphrase'
        check "nothing is left" nothing_left
        ;;
    no-key)
        : > "$T/pass"
        make_keyring nobody@keyring.example.org
        check "exit status 1" status_is 1
        check "no keyring written" no_keyring
        check "the report says nothing was exported" says 'no secret key exported'
        check "nothing is left" nothing_left
        ;;
    signing-only)
        : > "$T/pass"
        make_keyring signer@keyring.example.org
        check "exit status 1" status_is 1
        check "the key is listed as signing-only" lines_are 'cannot decrypt: signing-only' 1
        check "the filter says no key can decrypt" says 'no key in .* can decrypt'
        ;;
    german)
        # Two keys of different passphrases exported together in a German locale, where gpg
        # says "Bad passphrase - übersprungen" for the one whose passphrase is not given.
        locale -a 2> /dev/null | grep -q -i '^de_DE\.utf-\?8$' ||
            skip "no de_DE.UTF-8 locale (locales, see scripts/install-deps.sh)"
        LC_ALL=de_DE.UTF-8 gpg --help 2>&1 | grep -q '^Befehle' ||
            skip "gpg does not speak German (gnupg-l10n)"
        import_other
        printf '%s\n' 'correct horse' > "$T/pass"
        clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
            mailunseal-keyring --homedir "$src" --passphrase-fd 3 protected@keyring.example.org \
            other@keyring.example.org < /dev/null > "$T/out" 2> "$T/err" 3< "$T/pass"
        rc=$?
        check "exit status 1" status_is 1
        check "no keyring written" no_keyring
        check "the report counts the keys" says '1 of 2 secret keys exported'
        check "the report names the passphrase" says 'passphrase'
        check "nothing is left" nothing_left
        ;;
    closed-stderr)
        # Standard error a pipe nobody reads any more: every message the script writes fails.
        printf '%s\n' 'correct horse' > "$T/pass"
        clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" perl -e '
            pipe(my $r, my $w) or die; close $r;
            open(STDERR, ">&", $w) or die; $SIG{PIPE} = "DEFAULT";
            exec @ARGV or die' -- mailunseal-keyring --homedir "$src" --passphrase-fd 3 \
            protected@keyring.example.org < /dev/null > "$T/out" 3< "$T/pass"
        rc=$?
        : > "$T/err"
        check "exit status 0" status_is 0
        check "four keys can decrypt" lines_are 'can decrypt$' 4
        check "nothing but the keyring is left" nothing_left
        check "a message to the key decrypts" decrypts protected@keyring.example.org DAMSON
        ;;
    signals)
        # A signal while the temporary home holds the imported keys and its agent runs: a gpg
        # in front of the real one sends it to the script once the import begins.
        mkdir "$T/stub"
        cat > "$T/stub/gpg" << 'STUB'
#!/bin/sh
case " $* " in
    *" --homedir "*/mailunseal-keyring.*" --import "*) kill -s "$KEYRING_SIGNAL" "$PPID" ;;
esac
exec /usr/bin/gpg "$@"
STUB
        chmod 755 "$T/stub/gpg"
        printf '%s\n' 'correct horse' > "$T/pass"
        for sig in HUP INT QUIT TERM USR1 ALRM XFSZ; do
            clean_env HOME="$T/home" PATH="$T/stub:$T/bin:/usr/bin:/bin" KEYRING_SIGNAL=$sig \
                mailunseal-keyring --homedir "$src" --passphrase-fd 3 \
                protected@keyring.example.org < /dev/null > "$T/out" 2> "$T/err" 3< "$T/pass"
            rc=$?
            check "SIG$sig: exit status 1" status_is 1
            check "SIG$sig: reported" says "stopped by SIG$sig; nothing written"
            check "SIG$sig: no keyring written" no_keyring
            check "SIG$sig: nothing is left" nothing_left
        done
        # SIGPIPE is ignored: the run goes on to its end.
        clean_env HOME="$T/home" PATH="$T/stub:$T/bin:/usr/bin:/bin" KEYRING_SIGNAL=PIPE \
            mailunseal-keyring --homedir "$src" --passphrase-fd 3 \
            protected@keyring.example.org < /dev/null > "$T/out" 2> "$T/err" 3< "$T/pass"
        rc=$?
        check "SIGPIPE: exit status 0" status_is 0
        check "SIGPIPE: nothing but the keyring is left" nothing_left
        ;;
    add)
        # Keys of different passphrases collected run by run, then one of them again with a
        # new subkey: the new copy replaces the old one.
        printf '%s\n' 'correct horse' > "$T/pass"
        make_keyring protected@keyring.example.org
        check "first run: exit status 0" status_is 0
        check "first run: four keys" lines_are '  v4  RSA 1024' 4
        import_other
        printf '%s\n' 'battery staple' > "$T/pass"
        make_keyring --add other@keyring.example.org
        check "second run: exit status 0" status_is 0
        check "second run: six keys" lines_are '  v4  RSA 1024' 6
        check "second run: both keys counted" says '(2 keys)'
        check "the keyring is mode 0600" mode_0600
        check "nothing but the keyring is left" nothing_left
        check "a message to the first key decrypts" decrypts protected@keyring.example.org FIG
        check "a message to the second key decrypts" decrypts other@keyring.example.org PLUM
        p=$(gpg --homedir "$src" --with-colons -K protected@keyring.example.org |
            awk -F: '$1 == "fpr" { print $10; exit }')
        printf '%s\n' 'correct horse' | gpg --homedir "$src" --batch --no-tty --quiet \
            --pinentry-mode loopback --passphrase-fd 0 --quick-add-key "$p" rsa1024 encr never
        printf '%s\n' 'correct horse' > "$T/pass"
        make_keyring --add protected@keyring.example.org
        check "third run: exit status 0" status_is 0
        check "third run: the first key replaced, five keys and two" lines_are '  v4  RSA 1024' 7
        check "a message to the new subkey decrypts" decrypts protected@keyring.example.org LIME
        check "a message to the second key still decrypts" decrypts other@keyring.example.org PEAR
        check "the main home keeps the passphrases" still_protected protected@keyring.example.org
        # A keyring that GnuPG 2.2 cannot read whole is refused rather than merged without the
        # keys it cannot read: a version 6 key, and a version 4 key of RFC 9580's X25519.
        producer_keyrings=$data/../../data/producers/keyrings
        for name in rfc9580-v6 openpgpjs-v4-x25519; do
            cat "$keyring" "$producer_keyrings/$name.gpg" > "$T/mixed"
            cp "$T/mixed" "$keyring"
            make_keyring --add protected@keyring.example.org
            check "$name in the keyring: exit status 1" status_is 1
            check "$name in the keyring: refused" says 'gpg cannot read the keys of'
            check "$name in the keyring: left as it was" cmp -s "$T/mixed" "$keyring"
            check "$name in the keyring: nothing left" nothing_left
            head -c "$(($(wc -c < "$T/mixed") - $(wc -c < "$producer_keyrings/$name.gpg")))" \
                "$T/mixed" > "$keyring"
        done
        ;;
    version)
        # Neither option reads standard input: a FIFO that never ends does not hold them.
        version=$("$T/bin/mailunseal" --version | head -n 1)
        mkfifo "$T/never"
        clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" \
            timeout 10 mailunseal-keyring --version 0<> "$T/never" > "$T/out" 2> "$T/err"
        rc=$?
        check "--version: exit status 0" status_is 0
        check "--version: the version of the filter beside it" \
            test "$(cat "$T/out")" = "mailunseal-keyring ${version#mailunseal }"
        clean_env HOME="$T/home" PATH="$T/bin:/usr/bin:/bin" \
            timeout 10 mailunseal-keyring --help 0<> "$T/never" > "$T/out" 2> "$T/err"
        rc=$?
        check "--help: exit status 0" status_is 0
        check "--help: the usage on standard output" lines_are '^usage: mailunseal-keyring' 1
        ;;
    root-for-user)
        # Root makes the keyring of another user from that user's GnuPG home.
        as_nobody
        printf '%s\n' 'correct horse' > "$T/pass"
        make_keyring protected@keyring.example.org
        check "exit status 0" status_is 0
        check "the keyring is the user's, mode 0600" owned_by nobody 600 "$keyring"
        check "its directory is the user's, mode 0700" owned_by nobody 700 "$T/home/.gnupg"
        check "nothing in the home is root's" all_owned_by nobody "$T/home"
        check "nothing but the keyring is left" nothing_left
        check "the user's delivery decrypts" decrypts protected@keyring.example.org KIWI
        ;;
    root-refuses)
        # A keyring directory of root's in the user's home (an earlier run gone wrong) is
        # refused, and so is a user's run for a home that is root's.
        as_nobody
        mkdir -m 700 "$T/home/.gnupg"
        printf '%s\n' 'correct horse' > "$T/pass"
        make_keyring protected@keyring.example.org
        check "root's directory: exit status 1" status_is 1
        check "root's directory: refused" says "belongs to user 0, not to user $(id -u nobody)"
        check "root's directory: no keyring written" no_keyring
        mkdir -m 755 "$T/roothome"
        clean_env HOME="$T/roothome" PATH="$T/bin:/usr/bin:/bin" \
            setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
            mailunseal-keyring --homedir "$src" < /dev/null > "$T/out" 2> "$T/err"
        rc=$?
        check "another's home: exit status 1" status_is 1
        check "another's home: refused" says "belongs to user 0, not to you"
        check "another's home: nothing written" test ! -e "$T/roothome/.gnupg"
        ;;
    *)
        echo "unknown case $case"
        exit 2
        ;;
esac
finish
