#!/bin/sh
# Makes the GnuPG keys of keyring_test.sh (the keyring maker's test) into keyring/, with GnuPG
# 2.2 in a throwaway home. Run from anywhere; the keys are committed, so tests need no key
# generation. The passphrase of protected.asc is "correct horse" (with its space), that of
# other.asc "battery staple".
set -eu
out=$(cd "$(dirname "$0")" && pwd)/keyring
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all; rm -rf "$GNUPGHOME"' EXIT
# A low S2K count keeps the tests that unlock these keys fast; it protects nothing real.
echo 's2k-count 65536' > "$GNUPGHOME/gpg-agent.conf"
q() { gpg --batch --quiet --no-tty --yes --pinentry-mode loopback "$@"; }
fpr() { gpg --with-colons -K "$1" | awk -F: '/^fpr/ { print $10; exit }'; }

# Protected: an RSA signing primary key and three subkeys (encrypt, encrypt, sign).
pass='correct horse'
q --passphrase "$pass" --quick-gen-key 'Keyring Protected <protected@keyring.example.org>' rsa1024 sign never
p=$(fpr protected@keyring.example.org)
q --passphrase "$pass" --quick-add-key "$p" rsa1024 encr never
q --passphrase "$pass" --quick-add-key "$p" rsa1024 encr never
q --passphrase "$pass" --quick-add-key "$p" rsa1024 sign never
# Unprotected: an RSA signing primary key and two subkeys (encrypt, sign).
q --passphrase '' --quick-gen-key 'Keyring Plain <plain@keyring.example.org>' rsa1024 sign never
u=$(fpr plain@keyring.example.org)
q --passphrase '' --quick-add-key "$u" rsa1024 encr never
q --passphrase '' --quick-add-key "$u" rsa1024 sign never
# Signing only: a DSA key without subkeys, no passphrase.
q --passphrase '' --quick-gen-key 'Keyring Signer <signer@keyring.example.org>' dsa2048 sign never
# Another passphrase: an RSA signing primary key and an encryption subkey.
other='battery staple'
q --passphrase "$other" --quick-gen-key 'Keyring Other <other@keyring.example.org>' rsa1024 sign never
o=$(fpr other@keyring.example.org)
q --passphrase "$other" --quick-add-key "$o" rsa1024 encr never

mkdir -p "$out"
q --passphrase "$pass" --armor --export-secret-keys protected@keyring.example.org > "$out/protected.asc"
q --passphrase '' --armor --export-secret-keys plain@keyring.example.org > "$out/plain.asc"
q --passphrase '' --armor --export-secret-keys signer@keyring.example.org > "$out/signer.asc"
q --passphrase "$other" --armor --export-secret-keys other@keyring.example.org > "$out/other.asc"
