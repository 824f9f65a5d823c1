#!/usr/bin/env bash
# Sequoia sq 0.27 fixtures: a key as `sq key generate` makes it (Ed25519 primary, Ed25519
# signing and Curve25519 encryption subkeys, v4) but without sq's default expiry of three years,
# and a message to it, unsigned and signed; and a message signed by a second key that expired a
# day after it was made, long before any test runs. Writes keyrings/sq-default.gpg,
# keys/sq-default.pub, keys/sq-expired.pub and the sq-* case directories.
# Needs sq, gpg (only to read the signers' certificate back for checking) and python3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clock=20240101T120000

cd "$here"
mkdir -p keyrings keys
rm -rf sq-* keyrings/sq-*.gpg keys/sq-*.pub

# No password unless asked for one: the secret key material is unprotected. The fixtures must
# stay valid whatever the date, so the key has no expiry.
sq key generate --creation-time "$clock" --expires never \
    --userid 'Fixture sq <sq@fixtures.example.org>' --export "$work/key.asc"
sq dearmor -o keyrings/sq-default.gpg "$work/key.asc"
sq key extract-cert --binary -o keys/sq-default.pub "$work/key.asc"
# The one deliberate exception: a signer whose key expired on 2024-01-02. Its signature, made
# while the key was valid, must still verify in the signed result whenever it is read.
sq key generate --creation-time "$clock" --expires 20240102T120000 \
    --userid 'Expired sq <expired@fixtures.example.org>' --export "$work/expired.asc"
sq key extract-cert --binary -o keys/sq-expired.pub "$work/expired.asc"

case_() {  # name kind(plain|signed) sq-encrypt-options...
    local name=$1 kind=$2
    shift 2
    "entity_$kind" "$name" "sq 0.27" >"$work/$name.entity"
    sq encrypt --time "$clock" --recipient-cert keys/sq-default.pub "$@" \
        -o "$work/$name.asc" "$work/$name.entity"
    sq packet decrypt --binary --recipient-key "$work/key.asc" -o "$work/$name.inner" "$work/$name.asc"
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
        $([[ $kind == signed ]] && echo --signed)
}
case_ sq-default plain
case_ sq-default-signed signed --signer-key "$work/key.asc"
case_ sq-expired-signer-signed signed --signer-key "$work/expired.asc"
echo "sq fixtures written to $here"
