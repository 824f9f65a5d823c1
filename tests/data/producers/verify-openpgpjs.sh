#!/usr/bin/env bash
# Verifies the signed results of the OpenPGP.js fixtures whose signer keys GnuPG 2.2, sq 0.27
# and RNP 0.16 cannot read (RFC 9580 v6 keys, and Ed25519 as algorithm 27 in a v4 key) with
# OpenPGP.js itself: every signature of signatures.sig over the first part of expected.out, which
# the producers test holds the filter's output to octet for octet. Run by make-openpgpjs.sh; needs
# node, npm and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
[[ -d openpgpjs/node_modules ]] || (cd openpgpjs && npm ci --no-audit --no-fund --silent)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

first_part() {  # expected.out -> the first part's octets
    python3 - "$1" <<'PY'
import sys
out = open(sys.argv[1], 'rb').read()
body = out[out.index(b'\r\n\r\n') + 4:]
open_line = b'--@BOUNDARY@\r\n'
assert body.startswith(open_line), 'not a multipart/signed result'
sys.stdout.buffer.write(body[len(open_line):body.index(b'\r\n' + open_line, len(open_line))])
PY
}

for pair in v6-x25519-ocb-signed:v6-x25519 v6-x448-gcm-signed:v6-x448 v4-x25519-ocb-signed:v4-x25519; do
    case=openpgpjs-${pair%%:*} key=keyrings/openpgpjs-${pair##*:}.gpg
    first_part "$case/expected.out" >"$work/$case.part"
    node openpgpjs/make.mjs verify "$work" "$key" "$work/$case.part" "$case/signatures.sig"
done
