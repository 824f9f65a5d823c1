#!/bin/sh
# shellcheck disable=SC2317 # the check functions are called through check()
# Tests contrib/mailunseal-keyring with GnuPG-made keys (data/keyring, see make-keyring-keys.sh)
# in a user's GnuPG home, without a terminal, then the filter on a message encrypted to them.
#   keyring_test.sh SCRIPT FILTER DATA_DIR CASE
# CASE: protected | plain | all | terminal | wrong-passphrase | no-key | signing-only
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
for k in protected plain signer; do
    printf '%s\n' 'correct horse' | gpg --homedir "$src" --batch --no-tty --quiet \
        --pinentry-mode loopback --passphrase-fd 0 --import "$keys/$k.asc" 2> /dev/null
done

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

nothing_left() {
    left=$(find "$T/home/.gnupg" -mindepth 1 ! -name secring.gpg)
    [ -z "$left" ] || { echo "left behind:"; echo "$left"; return 1; }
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
    clean_env HOME="$T/home" "$T/bin/mailunseal" < "$T/message.eml" > "$T/decrypted" 2> "$T/filter.err"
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
    *)
        echo "unknown case $case"
        exit 2
        ;;
esac
finish
