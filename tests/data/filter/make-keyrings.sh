#!/bin/sh
# Makes the keyrings of the end-to-end tests of crafted messages (tests/unit/e2e) with GnuPG in a
# throwaway GNUPGHOME. The tests find key IDs by position in the rings, so a rerun (new keys)
# needs no change to them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
q() { gpg --batch --quiet --no-tty --yes --pinentry-mode loopback "$@"; }
fpr() { q --with-colons --list-keys "$1" | awk -F: '/^fpr/ { print $10; exit }'; }

q --passphrase '' --quick-gen-key 'Filter ECC <ecc@filter.example.org>' nistp256 sign never
q --passphrase '' --quick-add-key "$(fpr ecc@filter.example.org)" nistp256 encr never
q --passphrase '' --quick-gen-key 'Filter RSA <rsa@filter.example.org>' rsa1024 sign never
q --passphrase '' --quick-add-key "$(fpr rsa@filter.example.org)" rsa1024 encr never
q --passphrase '' --quick-add-key "$(fpr rsa@filter.example.org)" rsa1024 sign never
q --passphrase 'secret' --quick-gen-key 'Filter Locked <locked@filter.example.org>' rsa1024 sign never
q --passphrase 'secret' --quick-add-key "$(fpr locked@filter.example.org)" rsa1024 encr never

x() { q --passphrase "$1" --export-options export-minimal "$2" "$3"; }
# ECDSA + ECDH ring, then RSA ring (sign primary, encryption subkey, signing subkey).
{ x '' --export-secret-keys ecc@filter.example.org; x '' --export-secret-keys rsa@filter.example.org; } >"$here/ecc-rsa.gpg"
# The RSA ring with a GNU-dummy stub primary key (S2K 101, mode 1).
x '' --export-secret-subkeys rsa@filter.example.org >"$here/stub-rsa.gpg"
# A ring protected with the passphrase "secret", then the unprotected RSA ring.
{ x 'secret' --export-secret-keys locked@filter.example.org; x '' --export-secret-keys rsa@filter.example.org; } >"$here/locked-rsa.gpg"
