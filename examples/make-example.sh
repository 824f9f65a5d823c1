#!/usr/bin/env bash
# Makes the example: a secret keyring without passphrase (home/.gnupg/secring.gpg) and an
# RFC 3156 message encrypted to it and signed by it (message.eml). Needs GnuPG 2.2.
# Try it:  HOME=$PWD/examples/home mailunseal < examples/message.eml
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export GNUPGHOME=$(mktemp -d)
trap 'gpgconf --homedir "$GNUPGHOME" --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
gpgq() { gpg --batch --quiet --no-tty --yes --pinentry-mode loopback --passphrase '' "$@"; }

uid='Example User <user@example.org>'
gpgq --quick-gen-key "$uid" rsa2048 sign never
fpr=$(gpg --with-colons --list-keys "$uid" | awk -F: '/^fpr/ { print $10; exit }')
gpgq --quick-add-key "$fpr" rsa2048 encr never
mkdir -p "$here/home/.gnupg"
chmod 700 "$here/home/.gnupg"
gpgq --export-secret-keys --export-options export-minimal "$fpr" >"$here/home/.gnupg/secring.gpg"

entity=$GNUPGHOME/entity
printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\nHello,\r\n\r\nthis is the decrypted text of the example.\r\n' >"$entity"
gpgq --trust-model always --armor --no-emit-version --sign --textmode --digest-algo SHA256 \
    -u "$fpr" -r "$fpr" -o "$GNUPGHOME/payload.asc" --encrypt "$entity"
{
    printf 'From: Example User <user@example.org>\nTo: Example User <user@example.org>\n'
    printf 'Subject: An encrypted and signed example\nDate: Mon, 01 Jan 2024 12:00:00 +0000\n'
    printf 'Message-ID: <example@example.org>\nMIME-Version: 1.0\n'
    printf 'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted";\n boundary="example"\n\n'
    printf -- '--example\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n'
    printf -- '--example\nContent-Type: application/octet-stream; name="encrypted.asc"\n\n'
    cat "$GNUPGHOME/payload.asc"
    printf -- '--example--\n'
} >"$here/message.eml"
