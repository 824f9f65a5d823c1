#!/usr/bin/env bash
# OpenPGP.js 6 (the version pinned in openpgpjs/package.json) handed an LF MIME entity as binary
# data, signed and encrypted: a binary-mode signature, which no reader can verify over the CR LF
# first part of a multipart/signed result, so the result is the unsigned one. (Handed it as
# text, OpenPGP.js writes CR LF literal data with a text signature, as gpg --textmode does.)
# One legacy EdDSA/ECDH Curve25519 key (v4, no SEIPD v2). Writes keyrings/openpgpjs-mail.gpg and
# openpgpjs-mail-binary-lf. Needs node, npm and python3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$here"
(cd openpgpjs && npm ci --no-audit --no-fund --silent)
mkdir -p keyrings keys
rm -rf openpgpjs-mail-* keyrings/openpgpjs-mail.gpg
js() { node openpgpjs/make.mjs "$1" "$work" "${@:2}"; }
js key mail ecc 4 no
cp "$work/mail.key" keyrings/openpgpjs-mail.gpg

entity_mail() {
    printf 'Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n'
    printf 'Signed by OpenPGP.js 6 as binary data over LF lines.\n'
}
name=openpgpjs-mail-binary-lf
entity_mail >"$work/$name.entity"
js mail "$name" mail
fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" --left-out
echo "OpenPGP.js mail fixtures written to $here"
