#!/bin/sh
# A 60 MB message decrypts under the address-space limit the manual page gives for Dovecot's
# vsz_limit (64 MiB + 1.25 x (message + plaintext)), read from a pipe as a delivery agent gives
# it; under half of that it fails as the manual page says, and leaves nothing on standard output.
# The message is made here (GnuPG, to the RSA-3072 key of the producer fixtures), so the
# repository keeps no large file.
#   address_space_test.sh FILTER DATA_DIR
set -u
filter=$1
data=$2
. "$(dirname "$0")/lib.sh"

command -v gpg > /dev/null || skip "gpg not found (install gnupg)"
# A sanitized filter reserves terabytes of shadow address space at start: no ulimit -v fits it.
if grep -q -a -e AddressSanitizer -e ThreadSanitizer "$filter"; then
    skip "the filter is built with a sanitizer, which needs an unlimited address space"
fi

setup_dir
mkdir -m 700 "$T/gnupg"
mkdir "$T/bin"
cp "$filter" "$T/bin/mailunseal"
install_home "$data/producers/keyrings/gnupg-rsa3072.gpg"
give "$T"

# The entity: a short text and about 60 MB of random data in base64, CR LF lines.
b="=_inner_60m"
{
    printf 'Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' "$b"
    printf -- '--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe attachment follows.\r\n' "$b"
    printf -- '--%s\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n' "$b"
    head -c 45000000 /dev/urandom | base64 -w 76 | sed 's/$/\r/'
    printf -- '--%s--\r\n' "$b"
} > "$T/entity"
gpg --homedir "$T/gnupg" --batch --quiet --no-tty --armor --trust-model always \
    --recipient-file "$data/producers/keys/gnupg-rsa3072.pub" --encrypt \
    -o "$T/payload.asc" "$T/entity" 2> "$T/gpg.err" || { cat "$T/gpg.err"; exit 1; }
{
    printf 'From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\nSubject: large\n'
    printf 'MIME-Version: 1.0\nContent-Type: multipart/encrypted; protocol="application/pgp-encrypted"; boundary="outer"\n\n'
    printf -- '--outer\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n'
    printf -- '--outer\nContent-Type: application/octet-stream\n\n'
    cat "$T/payload.asc"
    printf '\n--outer--\n'
} > "$T/message"

message=$(wc -c < "$T/message")
plaintext=$(wc -c < "$T/entity")
limit_kib=$(awk -v m="$message" -v p="$plaintext" 'BEGIN { printf "%d", (64 * 1048576 + 1.25 * (m + p)) / 1024 }')
printf 'message %s octets, plaintext %s octets: ulimit -v %s\n' "$message" "$plaintext" "$limit_kib"

# run LIMIT_KIB: the filter under that limit, its standard input a pipe.
run() {
    cat "$T/message" | (ulimit -v "$1" && as_user "$T/bin/mailunseal") > "$T/out" 2> "$T/err"
    echo $? > "$T/status"
}

decrypts() {
    run "$limit_kib"
    [ "$(cat "$T/status")" = 0 ] && [ ! -s "$T/err" ] &&
        grep -qF "$(tail -n 2 "$T/entity" | head -n 1 | tr -d '\r')" "$T/out" ||
        { cat "$T/status" "$T/err"; return 1; }
}

half_fails() {
    run $((limit_kib / 2))
    [ "$(cat "$T/status")" = 1 ] && [ ! -s "$T/out" ] && grep -q 'out of memory' "$T/err" ||
        { cat "$T/status" "$T/err"; return 1; }
}

check "decrypts under ulimit -v 64 MiB + 1.25 x (message + plaintext)" decrypts
check "fails with out of memory under half of it" half_fails
finish
