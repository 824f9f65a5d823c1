#!/usr/bin/env bash
# Makes the end-to-end fixtures under tests/data with GnuPG 2.2 (keys, PGP/MIME messages, the
# literal contents and signature packets found in each payload, and the expected filter outputs).
#
#   tests/data/make-fixtures.sh            regenerate every committed fixture (needs gpg, python3)
#   tests/data/make-fixtures.sh --big DIR  write DIR/big.eml, DIR/big-entity.bin and
#                                          DIR/secring.gpg: a 16 MiB attachment message for the key
#                                          in keyrings/rsa-dsa.gpg (needs gpg only; never committed)
#
# GnuPG draws fresh keys and session keys on every run, so a rerun changes the binary files; the
# clock is frozen (--faked-system-time) so that creation times stay put. Everything that a test
# compares (expected/*.out) is written from the plaintexts below, not from any filter output.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
clock=20240101T120000
gpgq() {
    gpg --batch --quiet --no-tty --yes --pinentry-mode loopback --faked-system-time "$clock" "$@" \
        2> >(grep -v -e 'faked system time' -e 'violates recipient preferences' -e 'DSA key with this digest size' -e 'trustdb' -e 'marginals needed' -e 'depth: ' >&2)
}
crlf() { sed 's/$/\r/'; }

fpr_of() { gpg --with-colons --list-keys "$1" | awk -F: '/^fpr/ { print $10; exit }'; }

# ---------------------------------------------------------------------------------------------
# --big: a 16 MiB base64 attachment inside multipart/mixed, encrypted to the RSA key whose public
# half is committed in keys/public.gpg. The filter writes a multipart body back unchanged.
if [[ ${1:-} == --big ]]; then
    out=${2:?--big needs a directory}
    mkdir -p "$out"
    gpgq --import "$here/keys/public.gpg" 2>/dev/null
    {
        printf 'Content-Type: multipart/mixed; boundary="big-mixed"\r\n\r\n'
        printf -- '--big-mixed\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the attachment.\r\n'
        printf -- '--big-mixed\r\nContent-Type: application/octet-stream; name="big.bin"\r\n'
        printf 'Content-Transfer-Encoding: base64\r\n\r\n'
        head -c $((16 * 1024 * 1024)) /dev/urandom | base64 -w 76 | crlf
        printf -- '--big-mixed--\r\n'
    } >"$out/big-entity.bin"
    gpgq --trust-model always --armor --encrypt -r rsa@fixtures.example.org \
        --cipher-algo AES256 --compress-algo zlib -o "$work/big.asc" "$out/big-entity.bin"
    {
        printf 'From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\nSubject: big\n'
        printf 'Message-ID: <big@fixtures.example.org>\nMIME-Version: 1.0\n'
        printf 'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted"; boundary="b"\n\n'
        printf -- '--b\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n'
        printf -- '--b\nContent-Type: application/octet-stream\n\n'
        cat "$work/big.asc"
        printf -- '--b--\n'
    } >"$out/big.eml"
    cp "$here/keyrings/rsa-dsa.gpg" "$out/secring.gpg"
    exit 0
fi

command -v python3 >/dev/null || { echo "make-fixtures.sh: python3 is needed" >&2; exit 1; }
cd "$here"
# Other fixtures share keyrings/ (see keyrings/README.md): remove only what this script makes.
mkdir -p keyrings keys messages plaintexts signatures expected
rm -f keyrings/rsa-dsa.gpg keyrings/protected-rsa.gpg keyrings/empty.gpg keys/public.gpg \
    messages/*.eml plaintexts/*.bin signatures/*.sig expected/*.out

# ---------------------------------------------------------------------------------------------
# Keys. (a) RSA-2048 + RSA encryption subkey; (b) DSA-2048 + ElGamal-2048 encryption subkey;
# (c) RSA-2048 protected with the passphrase "secret"; (d) an unrelated RSA key.
newkey() {  # uid algo subalgo passphrase
    gpgq --passphrase "$4" --quick-gen-key "$1" "$2" sign never
    gpgq --passphrase "$4" --quick-add-key "$(fpr_of "$1")" "$3" encr never
}
newkey 'Fixture RSA <rsa@fixtures.example.org>' rsa2048 rsa2048 ''
newkey 'Fixture DSA <dsa@fixtures.example.org>' dsa2048 elg2048 ''
newkey 'Fixture Protected <protected@fixtures.example.org>' rsa2048 rsa2048 'secret'
newkey 'Somebody Else <else@fixtures.example.org>' rsa2048 rsa2048 ''

A=rsa@fixtures.example.org B=dsa@fixtures.example.org
C=protected@fixtures.example.org D=else@fixtures.example.org
secret() {  # passphrase uid... -> unarmored transferable secret keys
    local pass=$1
    shift
    gpgq --passphrase "$pass" --export-secret-keys --export-options export-minimal "$@"
}
secret '' "$A" "$B" >keyrings/rsa-dsa.gpg
{ secret 'secret' "$C"; secret '' "$A"; } >keyrings/protected-rsa.gpg
: >keyrings/empty.gpg
gpgq --export --export-options export-minimal "$A" "$B" >keys/public.gpg

# ---------------------------------------------------------------------------------------------
# Plaintext MIME entities (the literal data of each payload) and what the filter must write.
entity_text_lf() {
    printf 'Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n'
    printf 'Hello Bob,\n\nthis message was encrypted by GnuPG for the fixture "%s".\n\n-- \nAlice\n' "$1"
}
entity_text_nocharset() {
    printf 'Content-Type: text/plain\n\nPlain ASCII text without a charset parameter (%s).\n' "$1"
}
entity_signed_crlf() {
    printf 'Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n' | crlf
    printf 'Signed and encrypted (%s).\n\nThe signature covers this entity in text mode.\n' "$1" | crlf
}

# The header block of every wrapper, as the filter writes it back: content headers replaced,
# MIME-Version kept in place, the Content-Transfer-Encoding (when one is due) appended last.
out_headers() {  # name content-type [cte]
    printf 'From: Alice Example <alice@example.org>\r\n'
    printf 'To: Bob Example <bob@example.org>\r\n'
    printf 'Subject: fixture %s\r\n' "$1"
    printf 'Date: Mon, 01 Jan 2024 12:00:00 +0000\r\n'
    printf 'Message-ID: <%s@fixtures.example.org>\r\n' "$1"
    printf 'MIME-Version: 1.0\r\n'
    printf 'Content-Type: %s\r\n' "$2"
    printf 'X-Fixture: %s\r\n' "$1"
    [[ -n ${3:-} ]] && printf 'Content-Transfer-Encoding: %s\r\n' "$3"
    printf '\r\n'
}
signed_type() { printf 'multipart/signed; protocol="application/pgp-signature"; micalg="%s"; \r\n\tboundary="@BOUNDARY@"' "$1"; }

# The body of an entity: everything after its first empty line.
body_of() { python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); i=d.find(b"\n\n"); print(end="", flush=True); sys.stdout.buffer.write(d[i+2:])' "$1"; }

# Expected output of a signed result: the entity as the first part (header lines with CR LF,
# body unchanged), the armored signatures as @SIGNATURE@ (the test checks them on their own).
expect_signed() {  # name micalg entity-file
    {
        out_headers "$1" "$(signed_type "$2")"
        printf -- '--@BOUNDARY@\r\n'
        python3 - "$3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
end = data.find(b"\r\n\r\n")
head, body = data[:end].split(b"\r\n"), data[end + 4:]
sys.stdout.buffer.write(b"".join(h + b"\r\n" for h in head) + b"\r\n" + body)
PY
        printf '\r\n--@BOUNDARY@\r\n'
        printf 'Content-Type: application/pgp-signature\r\nContent-Transfer-Encoding: 7bit\r\n\r\n'
        printf '@SIGNATURE@\r\n--@BOUNDARY@--\r\n'
    } >"expected/$1.out"
}

# Wraps an armored payload into RFC 3156 multipart/encrypted (LF line ends unless told).
wrap() {  # name armor-file [crlf]
    {
        printf 'From: Alice Example <alice@example.org>\n'
        printf 'To: Bob Example <bob@example.org>\n'
        printf 'Subject: fixture %s\n' "$1"
        printf 'Date: Mon, 01 Jan 2024 12:00:00 +0000\n'
        printf 'Message-ID: <%s@fixtures.example.org>\n' "$1"
        printf 'MIME-Version: 1.0\n'
        printf 'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted";\n'
        printf '\tboundary="wrap-%s"\n' "$1"
        printf 'X-Fixture: %s\n\n' "$1"
        printf 'This is an OpenPGP/MIME encrypted message (RFC 3156).\n'
        printf -- '--wrap-%s\nContent-Type: application/pgp-encrypted\n' "$1"
        printf 'Content-Description: PGP/MIME version identification\n\nVersion: 1\n\n'
        printf -- '--wrap-%s\nContent-Type: application/octet-stream; name="encrypted.asc"\n' "$1"
        printf 'Content-Description: OpenPGP encrypted message\n'
        printf 'Content-Disposition: inline; filename="encrypted.asc"\n\n'
        cat "$2"
        printf -- '--wrap-%s--\n' "$1"
    } >"$work/$1.eml"
    if [[ ${3:-} == crlf ]]; then crlf <"$work/$1.eml"; else cat "$work/$1.eml"; fi >"messages/$1.eml"
}

# Decrypts a payload with GnuPG, one layer only (--unwrap), and splits what is inside into the
# literal data content and the signature packets: the same facts the corpus records.
unpack() {  # name armor-file
    gpgq --passphrase "${unwrap_pass:-}" --decrypt --unwrap -o "$work/$1.unwrapped" "$2" 2>/dev/null
    python3 - "$work/$1.unwrapped" "plaintexts/$1.bin" "signatures/$1.sig" <<'PY'
import bz2, sys, zlib

def packets(data):
    pos = 0
    while pos < len(data):
        start, ctb = pos, data[pos]
        pos += 1
        if ctb & 0x40:
            tag, length = ctb & 0x3F, data[pos]
            pos += 1
            if length >= 192 and length < 224:
                length = ((length - 192) << 8) + data[pos] + 192
                pos += 1
            elif length == 255:
                length = int.from_bytes(data[pos:pos + 4], "big")
                pos += 4
            elif length >= 224:
                sys.exit("partial lengths are not expected in GnuPG's unwrapped output")
        else:
            tag, kind = (ctb >> 2) & 0x0F, ctb & 3
            if kind == 3:
                length = len(data) - pos
            else:
                n = 1 << kind
                length = int.from_bytes(data[pos:pos + n], "big")
                pos += n
        yield tag, data[start:pos + length], data[pos:pos + length]
        pos += length

def walk(data, literal, sigs):
    for tag, whole, body in packets(data):
        if tag == 8:
            algo, rest = body[0], body[1:]
            inner = {0: lambda d: d, 1: lambda d: zlib.decompress(d, -15),
                     2: zlib.decompress, 3: bz2.decompress}[algo](rest)
            walk(inner, literal, sigs)
        elif tag == 11:
            n = body[1]
            literal.append(body[2 + n + 4:])
        elif tag == 2:
            sigs.append(whole)

literal, sigs = [], []
walk(open(sys.argv[1], "rb").read(), literal, sigs)
open(sys.argv[2], "wb").write(b"".join(literal))
if sigs:
    open(sys.argv[3], "wb").write(b"".join(sigs))
PY
}

# One fixture: encrypt ENTITY-FILE with the given gpg options, wrap, unpack, and check that the
# literal data is the entity exactly (so expected outputs written from the entity are sound).
fixture() {  # name entity-file [crlf] -- gpg-options...
    local name=$1 entity=$2 ends=lf
    shift 2
    if [[ $1 == crlf ]]; then ends=crlf; shift; fi
    [[ $1 == -- ]] && shift
    gpgq --trust-model always --armor --no-emit-version -o "$work/$name.asc" --encrypt "$@" "$entity"
    wrap "$name" "$work/$name.asc" "$ends"
    unpack "$name" "$work/$name.asc"
    cmp -s "$entity" "plaintexts/$name.bin" || { echo "literal data of $name differs" >&2; exit 1; }
}

plain_fixture() {  # name recipient cipher compress [more gpg options...]: unsigned text
    local name=$1 recipient=$2 cipher=$3 compress=$4
    shift 4
    entity_text_nocharset "$name" >"$work/$name.entity"
    fixture "$name" "$work/$name.entity" -- -r "$recipient" --cipher-algo "$cipher" --compress-algo "$compress" "$@"
    { out_headers "$name" 'text/plain; charset=us-ascii' 7bit; body_of "$work/$name.entity"; } >"expected/$name.out"
}

# AES-256 and ZLIB, the entity with its own charset and 7bit: both are taken over as they are.
entity_text_lf aes256-zlib >"$work/aes256-zlib.entity"
fixture aes256-zlib "$work/aes256-zlib.entity" -- -r "$A" --cipher-algo AES256 --compress-algo zlib
{ out_headers aes256-zlib 'text/plain; charset=us-ascii' 7bit; body_of "$work/aes256-zlib.entity"; } >expected/aes256-zlib.out

plain_fixture cipher-aes192 "$A" AES192 zlib
plain_fixture cipher-3des "$A" 3DES zip
plain_fixture cipher-blowfish "$A" BLOWFISH zip
plain_fixture cipher-twofish "$A" TWOFISH zlib
plain_fixture compress-none "$A" AES256 none
plain_fixture compress-zip "$A" AES256 zip
plain_fixture compress-bzip2 "$A" AES256 bzip2
plain_fixture throw-keyids "$A" AES256 zlib --throw-keyids
plain_fixture two-recipients "$D" AES256 zlib -r "$A"
plain_fixture elgamal-recipient "$B" AES256 zlib

# The wrapper itself with CR LF line ends (armor included).
entity_text_nocharset wrapper-crlf >"$work/wrapper-crlf.entity"
fixture wrapper-crlf "$work/wrapper-crlf.entity" crlf -- -r "$A" --cipher-algo AES256
{ out_headers wrapper-crlf 'text/plain; charset=us-ascii' 7bit; body_of "$work/wrapper-crlf.entity"; } >expected/wrapper-crlf.out

# A leading mbox "From " line is a header line like any other and is written back.
plain_fixture mbox-from "$A" AES256 zlib
{ printf 'From alice@example.org Mon Jan  1 12:00:00 2024\n'; cat messages/mbox-from.eml; } >"$work/m" && mv "$work/m" messages/mbox-from.eml
{ printf 'From alice@example.org Mon Jan  1 12:00:00 2024\r\n'; cat expected/mbox-from.out; } >"$work/m" && mv "$work/m" expected/mbox-from.out

# Signed payloads (text mode over a CR LF entity); the first part must be the entity octet for
# octet so that the signature verifies over it.
signed_fixture() {  # name digest micalg recipient compress
    entity_signed_crlf "$1" >"$work/$1.entity"
    fixture "$1" "$work/$1.entity" -- -r "$4" -u "$A" --sign --textmode --digest-algo "$2" \
        --cipher-algo AES256 --compress-algo "$5"
    expect_signed "$1" "$3" "$work/$1.entity"
}
signed_fixture signed-sha256 SHA256 pgp-sha256 "$A" zlib
signed_fixture signed-bzip2-sha512 SHA512 pgp-sha512 "$A" bzip2
# DSA-2048 cannot sign with SHA-1 (its q is 256 bits), so the RSA key signs this one.
signed_fixture elgamal-signed-sha1 SHA1 pgp-sha1 "$B" zip

# A plaintext that is not a MIME entity: the whole of it is the content, of type text/plain.
printf 'Just a line of text,\nand another one, without any header block.\n' >"$work/not-mime-entity.entity"
fixture not-mime-entity "$work/not-mime-entity.entity" -- -r "$A" --cipher-algo AES256
{ out_headers not-mime-entity 'text/plain; charset=us-ascii' 7bit; cat "$work/not-mime-entity.entity"; } >expected/not-mime-entity.out

# A binary attachment entity: base64 with 60-character LF lines in, 76-character CR LF lines out.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range(700)))' >"$work/attachment.bin"
{
    printf 'Content-Type: application/octet-stream; name="data.bin"\nContent-Transfer-Encoding: base64\n\n'
    base64 -w 60 "$work/attachment.bin"
} >"$work/binary-attachment.entity"
fixture binary-attachment "$work/binary-attachment.entity" -- -r "$A" --cipher-algo AES256
{
    out_headers binary-attachment 'application/octet-stream; name="data.bin"' base64
    base64 -w 76 "$work/attachment.bin" | crlf | head -c -2   # no line break after the last line
} >expected/binary-attachment.out

# Non-ASCII text without a charset: quoted-printable, with the locale's charset (C.UTF-8 in the
# tests) added. Every line break becomes CR LF; "=" and the trailing space are encoded.
printf 'Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\nGr\xc3\xbc\xc3\x9fe aus K\xc3\xb6ln.\nPrice: 5 \xe2\x82\xac = five euro\nend with a space \n' >"$work/nonascii-nocharset.entity"
fixture nonascii-nocharset "$work/nonascii-nocharset.entity" -- -r "$A" --cipher-algo AES256
{
    out_headers nonascii-nocharset 'text/plain; charset=utf-8' quoted-printable
    printf 'Gr=C3=BC=C3=9Fe aus K=C3=B6ln.\r\nPrice: 5 =E2=82=AC =3D five euro\r\nend with a space=20\r\n'
} >expected/nonascii-nocharset.out
# Under the C locale the process charset is ASCII, whose MIME name is us-ascii.
sed '1,/^Content-Type:/s/charset=utf-8/charset=us-ascii/' expected/nonascii-nocharset.out >expected/nonascii-nocharset-c-locale.out

# Messages that the filter cannot decrypt.
entity_text_nocharset not-for-us >"$work/not-for-us.entity"
fixture not-for-us "$work/not-for-us.entity" -- -r "$D" --cipher-algo AES256
entity_text_nocharset protected-key >"$work/protected-key.entity"
unwrap_pass=secret fixture protected-key "$work/protected-key.entity" -- -r "$C" --cipher-algo AES256

printf 'From: Alice Example <alice@example.org>\nTo: Bob Example <bob@example.org>\nSubject: not encrypted\nMessage-ID: <plain@fixtures.example.org>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n\nNothing secret here.\n' >messages/plain-not-pgp.eml

# A protocol value with "/" that is not quoted does not parse (RFC 2045 tspecials).
sed 's/protocol="application\/pgp-encrypted"/protocol=application\/pgp-encrypted/' messages/aes256-zlib.eml >messages/unparsable-content-type.eml
grep -q 'protocol=application/pgp-encrypted;' messages/unparsable-content-type.eml

ls -l keyrings keys messages plaintexts signatures expected | awk '$5 > 8192 { print "large: " $0 }'
echo "fixtures written to $here"
