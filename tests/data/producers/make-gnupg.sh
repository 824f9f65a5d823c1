#!/usr/bin/env bash
# GnuPG 2.2 fixtures: an ECC key of every curve GnuPG offers, messages to each (unsigned and
# signed by the same key), hidden recipients and a second recipient. Writes keyrings/gnupg-*.gpg,
# keys/gnupg-*.pub (public keys for verifying signatures) and the gnupg-* case directories.
# Needs gpg and python3. Fresh keys and session keys on every run; the clock is frozen.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
clock=20240101T120000
gpgq() {
    gpg --batch --quiet --no-tty --yes --pinentry-mode loopback --faked-system-time "$clock" "$@" \
        2> >(grep -v -e 'faked system time' -e 'trustdb' -e 'marginals needed' -e 'depth: ' >&2)
}
fpr_of() { gpg --with-colons --list-keys "$1" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }'; }

cd "$here"
mkdir -p keyrings keys
rm -rf gnupg-* keyrings/gnupg-*.gpg keys/gnupg-*.pub

# future-default is Ed25519 with a Curve25519 ECDH subkey; the curves are ECDSA with an ECDH
# subkey on the same curve; rsa3072 (RSA with an RSA subkey) is the control that the filter
# opened before any of the others.
curves=(rsa3072 future-default nistp256 nistp384 nistp521 brainpoolP256r1 brainpoolP384r1 brainpoolP512r1)
uid_of() { printf 'Fixture %s <%s@gnupg.fixtures.example.org>' "$1" "$1"; }
for curve in "${curves[@]}"; do
    if [[ $curve == future-default ]]; then
        gpgq --passphrase '' --quick-gen-key "$(uid_of "$curve")" future-default default never
    else
        gpgq --passphrase '' --quick-gen-key "$(uid_of "$curve")" "$curve" sign never
        gpgq --passphrase '' --quick-add-key "$(fpr_of "$curve@gnupg.fixtures.example.org")" "$curve" encr never
    fi
    email=$curve@gnupg.fixtures.example.org
    # No passphrase: GnuPG exports the secret keys unprotected (S2K usage 0).
    gpgq --passphrase '' --export-secret-keys --export-options export-minimal "$email" >"keyrings/gnupg-$curve.gpg"
    gpgq --export --export-options export-minimal "$email" >"keys/gnupg-$curve.pub"
done
# Somebody else, never in a keyring here.
gpgq --passphrase '' --quick-gen-key 'Somebody Else <else@gnupg.fixtures.example.org>' future-default default never

# One case: encrypt the entity with OPTIONS, unwrap with GnuPG, write the directory.
case_() {  # name kind(plain|signed) -- gpg options...
    local name=$1 kind=$2
    shift 3
    "entity_$kind" "$name" "GnuPG 2.2" >"$work/$name.entity"
    gpgq --trust-model always --armor --no-emit-version -o "$work/$name.asc" --encrypt "$@" "$work/$name.entity"
    gpgq --decrypt --unwrap -o "$work/$name.inner" "$work/$name.asc" 2>/dev/null
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
        $([[ $kind == signed ]] && echo --signed)
}
for curve in "${curves[@]}"; do
    email=$curve@gnupg.fixtures.example.org
    case_ "gnupg-$curve" plain -- -r "$email"
    case_ "gnupg-$curve-signed" signed -- -r "$email" -u "$email" --sign
done
for curve in future-default nistp384; do
    email=$curve@gnupg.fixtures.example.org
    case_ "gnupg-$curve-throw-keyids" plain -- -r "$email" --throw-keyids
    case_ "gnupg-$curve-second-recipient" plain -- -r else@gnupg.fixtures.example.org -r "$email"
done
ls -l keyrings keys gnupg-* | awk '$5 > 8192 { print "large: " $0 }'
echo "GnuPG fixtures written to $here"
