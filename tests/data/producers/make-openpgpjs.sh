#!/usr/bin/env bash
# OpenPGP.js 6 fixtures (the version pinned in openpgpjs/package.json, installed from the npm
# registry into openpgpjs/node_modules, which is never committed): RFC 9580 v6 keys with X25519
# and X448, v4 keys with X25519 and with legacy Curve25519 ECDH; SEIPD v2 messages in OCB, EAX
# and GCM (also with 64-octet chunks), signed and unsigned, and SEIPD v1 to v4 keys that do not
# announce SEIPD v2 (the X25519 one: a v3 PKESK with the cipher octet in the clear). Writes
# keyrings/openpgpjs-*.gpg, keys/openpgpjs-*.pub (the legacy EdDSA keys, which GnuPG 2.2
# verifies), keyrings/openpgpjs-v6-x25519.asc (the v6 X25519 key armored, without a checksum
# line) and the openpgpjs-* case directories. Needs node, npm and python3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$here"
(cd openpgpjs && npm ci --no-audit --no-fund --silent)
mkdir -p keyrings keys
rm -rf openpgpjs-* keyrings/openpgpjs-*.gpg keyrings/openpgpjs-*.asc keys/openpgpjs-*.pub
js() { node openpgpjs/make.mjs "$1" "$work" "${@:2}"; }

key() {  # name type version announces-seipd-v2
    js key "$@"
    cp "$work/$1.key" "keyrings/openpgpjs-$1.gpg"
    # GnuPG 2.2 verifies only the legacy EdDSA signatures of these keys.
    [[ $2 == ecc ]] && cp "$work/$1.pub" "keys/openpgpjs-$1.pub"
    return 0
}
key v6-x25519 curve25519 6 yes
key v6-x448 curve448 6 yes
key v4-x25519 curve25519 4 yes
key v4-cv25519 ecc 4 yes
key v4-cv25519-seipdv1 ecc 4 no
key v4-x25519-seipdv1 curve25519 4 no
# The v6 key in OpenPGP.js's own armor, which has no checksum line (RFC 9580 §6.1).
js armor keyrings/openpgpjs-v6-x25519.gpg keyrings/openpgpjs-v6-x25519.asc

case_() {  # name key aead-mode chunk-size-octet signed(yes|no)
    local name=openpgpjs-$1 kind=plain
    [[ $5 == yes ]] && kind=signed
    "entity_$kind" "$name" "OpenPGP.js 6" >"$work/$name.entity"
    js encrypt "$name" "${@:2}"
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
        $([[ $kind == signed ]] && echo --signed)
}
case_ v6-x25519-ocb v6-x25519 ocb 12 no
case_ v6-x25519-eax v6-x25519 eax 12 no
case_ v6-x25519-gcm v6-x25519 gcm 12 no
case_ v6-x25519-ocb-signed v6-x25519 ocb 12 yes
case_ v6-x25519-ocb-small-chunks v6-x25519 ocb 0 no
case_ v6-x25519-eax-small-chunks v6-x25519 eax 0 no
case_ v6-x25519-gcm-small-chunks v6-x25519 gcm 0 no
case_ v6-x448-ocb v6-x448 ocb 12 no
case_ v6-x448-gcm-signed v6-x448 gcm 12 yes
case_ v4-x25519-eax v4-x25519 eax 12 no
case_ v4-x25519-ocb-signed v4-x25519 ocb 12 yes
case_ v4-cv25519-ocb v4-cv25519 ocb 12 no
case_ v4-cv25519-eax-signed v4-cv25519 eax 12 yes
case_ v4-cv25519-seipdv1 v4-cv25519-seipdv1 ocb 12 no
case_ v4-cv25519-seipdv1-signed v4-cv25519-seipdv1 ocb 12 yes
case_ v4-x25519-seipdv1 v4-x25519-seipdv1 ocb 12 no
bash "$here/verify-openpgpjs.sh"
echo "OpenPGP.js fixtures written to $here"
