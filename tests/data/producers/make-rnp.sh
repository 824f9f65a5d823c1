#!/usr/bin/env bash
# RNP 0.16 fixtures: keys RNP makes (RSA-3072; EdDSA with a Curve25519 ECDH subkey; ECDSA with a
# NIST P-256 ECDH subkey) and messages to them in the AEAD encrypted data packet (tag 20) with
# OCB and EAX, also with 64-octet chunks and signed, plus one SEIPD v1 message. Writes
# keyrings/rnp-*.gpg, keys/rnp-*.pub and the rnp-* case directories. Needs rnp, rnpkeys, gpg (only to dearmor),
# python3, and node with the pinned OpenPGP.js (openpgpjs/, as make-openpgpjs.sh installs it),
# which opens RNP's payloads to read back the packets inside as a second implementation.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RNP_HOME=$work/rnp
mkdir -m 700 "$RNP_HOME"
rnpq() { rnp --homedir "$RNP_HOME" "$@"; }

cd "$here"
(cd openpgpjs && npm ci --no-audit --no-fund --silent)
mkdir -p keyrings keys
rm -rf rnp-* keyrings/rnp-*.gpg keys/rnp-*.pub

# RNP reads the key type (and the curve) from standard input under --expert. An empty password
# leaves the secret key material unprotected; --expiration 0 means no expiry.
newkey() {  # name expert-answers
    local uid="Fixture RNP $1 <$1@rnp.fixtures.example.org>"
    if [[ -z $2 ]]; then
        rnpkeys --homedir "$RNP_HOME" --generate-key --numbits 3072 --expiration 0 --password '' --userid "$uid" >/dev/null 2>&1
    else
        printf '%b' "$2" | rnpkeys --homedir "$RNP_HOME" --generate-key --expert --expiration 0 --password '' --userid "$uid" >/dev/null
    fi
    rnpkeys --homedir "$RNP_HOME" --export-key --secret "$1@rnp.fixtures.example.org" | gpg --dearmor >"keyrings/rnp-$1.gpg"
    rnpkeys --homedir "$RNP_HOME" --export-key "$1@rnp.fixtures.example.org" | gpg --dearmor >"keys/rnp-$1.pub"
}
newkey rsa3072 ''
newkey cv25519 '22\n'
newkey nistp256 '19\n1\n'

case_() {  # key mode(ocb|eax|none) chunk-bits(-: RNP's default) signed(yes|no) name-suffix
    local key=$1 mode=$2 bits=$3 signed=$4 name=rnp-$1-$5 kind=plain
    [[ $signed == yes ]] && kind=signed
    local email=$key@rnp.fixtures.example.org
    local opts=(--encrypt -r "$email")
    [[ $mode != none ]] && opts+=("--aead=$mode")
    [[ $bits != - ]] && opts+=(--aead-chunk-bits "$bits")
    [[ $signed == yes ]] && opts+=(--sign -u "$email" --password '')
    "entity_$kind" "$name" "RNP 0.16" >"$work/$name.entity"
    rnpq "${opts[@]}" --armor --overwrite --output "$work/$name.asc" "$work/$name.entity" 2>/dev/null
    node openpgpjs/make.mjs unwrap "$work" "$name" "keyrings/rnp-$key.gpg" "$signed"
    rnpq --decrypt --overwrite --output "$work/$name.rnp" "$work/$name.asc" 2>/dev/null
    cmp -s "$work/$name.rnp" "$work/$name.entity" || { echo "$name: rnp reads another content" >&2; exit 1; }
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
        $([[ $kind == signed ]] && echo --signed)
}
case_ rsa3072 ocb - no ocb
case_ rsa3072 eax - no eax
case_ rsa3072 ocb - yes ocb-signed
case_ rsa3072 eax 0 no eax-small-chunks
case_ rsa3072 none - yes seipdv1-signed
case_ cv25519 ocb - no ocb
case_ cv25519 eax - yes eax-signed
case_ cv25519 ocb 0 no ocb-small-chunks
case_ nistp256 eax - no eax
echo "RNP fixtures written to $here"
