#!/bin/sh
# Makes the test messages and keyrings of the delivery tests with GnuPG (2.2 or later):
#   secring.gpg            unprotected RSA key (signing primary, encryption subkey), binary
#   secring-protected.gpg  the same key protected with the passphrase "secret"
#   pubkey.asc             its public key, to verify signatures of the decrypted mail
#   plain.eml              a message that is not encrypted
#   encrypted.eml          PGP/MIME (RFC 3156) to the key; payload: a CRLF MIME entity
#   signed-encrypted.eml   PGP/MIME to the key; payload signed in text mode and encrypted
#   not-for-us.eml         PGP/MIME to another key only
#   entity.txt, signed-entity.txt  the two payload entities (CRLF)
# Run it from anywhere; it writes next to itself. The outputs are committed; run it again
# only to renew them (keys and ciphertexts change on every run).
set -eu
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'gpgconf --homedir "$work/a" --kill all 2>/dev/null || true
      gpgconf --homedir "$work/b" --kill all 2>/dev/null || true
      rm -rf "$work"' EXIT
mkdir -m 700 "$work/a" "$work/b"

gpga() { gpg --homedir "$work/a" --batch --quiet --no-tty "$@"; }
gpgb() { gpg --homedir "$work/b" --batch --quiet --no-tty "$@"; }

gpga --passphrase '' --quick-gen-key 'Test <t@example.org>' rsa2048 default never
fpr=$(gpga --with-colons --list-keys t@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
gpga --passphrase '' --quick-add-key "$fpr" rsa2048 encr never
gpgb --passphrase '' --quick-gen-key 'Other <o@example.org>' rsa2048 default never
fprb=$(gpgb --with-colons --list-keys o@example.org | awk -F: '$1 == "fpr" { print $10; exit }')
gpgb --passphrase '' --quick-add-key "$fprb" rsa2048 encr never

gpga --export-secret-keys --export-options export-minimal "$fpr" > "$out/secring.gpg"
gpga --armor --export --export-options export-minimal "$fpr" > "$out/pubkey.asc"

crlf() { sed 's/$/\r/'; }

crlf > "$out/entity.txt" <<'EOF'
Content-Type: text/plain; charset=us-ascii
Content-Transfer-Encoding: 7bit

Meet me at the usual place at noon.
The code word is PINEAPPLE-7.
EOF
crlf > "$out/signed-entity.txt" <<'EOF'
Content-Type: multipart/mixed; boundary="inner-1"

--inner-1
Content-Type: text/plain; charset=us-ascii

The signed and encrypted note: ORCHID-42.
Second line, with trailing space 
--inner-1
Content-Type: text/plain; charset=us-ascii; name="notes.txt"
Content-Disposition: attachment; filename="notes.txt"

Attached notes.
--inner-1--
EOF

# An RFC 3156 section 4 message around an ASCII-armored OpenPGP message read from stdin.
pgpmime() {
    subject=$1
    id=$2
    cat <<EOF
Return-Path: <sender@example.org>
From: Sender <sender@example.org>
To: Test <t@example.org>
Subject: $subject
Date: Sun, 20 Dec 2026 06:00:00 +0000
Message-ID: <$id@example.org>
MIME-Version: 1.0
Content-Type: multipart/encrypted; protocol="application/pgp-encrypted";
 boundary="enc-boundary-1"

This is an OpenPGP/MIME encrypted message (RFC 3156).
--enc-boundary-1
Content-Type: application/pgp-encrypted
Content-Description: PGP/MIME version identification

Version: 1

--enc-boundary-1
Content-Type: application/octet-stream; name="encrypted.asc"
Content-Description: OpenPGP encrypted message
Content-Disposition: inline; filename="encrypted.asc"

EOF
    cat
    printf '\n--enc-boundary-1--\n'
}

gpga --trust-model always --armor --recipient "$fpr" --encrypt < "$out/entity.txt" |
    pgpmime 'encrypted' 'encrypted-1' > "$out/encrypted.eml"
gpga --trust-model always --textmode --armor --local-user "$fpr" --recipient "$fpr" \
    --sign --encrypt < "$out/signed-entity.txt" |
    pgpmime 'signed and encrypted' 'signed-1' > "$out/signed-encrypted.eml"
gpgb --trust-model always --armor --recipient "$fprb" --encrypt < "$out/entity.txt" |
    pgpmime 'for somebody else' 'other-1' > "$out/not-for-us.eml"

cat > "$out/plain.eml" <<'EOF'
Return-Path: <sender@example.org>
From: Sender <sender@example.org>
To: Test <t@example.org>
Subject: plain
Date: Sun, 20 Dec 2026 06:00:00 +0000
Message-ID: <plain-1@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

Nothing secret here. Grüße.
EOF

# Setting a passphrase on an unprotected key without a prompt: loopback pinentry, new one on fd 0.
printf 'secret\n' | gpga --pinentry-mode loopback --passphrase-fd 0 --change-passphrase "$fpr"
printf 'secret\n' | gpga --pinentry-mode loopback --passphrase-fd 0 \
    --export-secret-keys --export-options export-minimal "$fpr" > "$out/secring-protected.gpg"
chmod 600 "$out/secring.gpg" "$out/secring-protected.gpg"
