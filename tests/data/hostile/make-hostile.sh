#!/bin/sh
# Makes the decompression bombs of this folder with GnuPG (gpg --store writes the payload
# without encryption: a compressed data packet around a literal data packet). The tests wrap
# them in their own encryption. Rerunning gives the same files up to the literal packet's date.
#   bomb-bzip2.pgp  256 MiB of zero octets, BZip2, one level
#   bomb-zlib2.pgp  64 MiB of zero octets, ZLIB inside ZLIB: the outer compressed data holds a
#                   one-pass signature packet (compressed data first inside compressed data is
#                   declined) and the inner packet, compressed again
#   bomb-small-*.pgp the small versions of the bombs of bench/bombs.sh, each a payload in ZLIB
#                   inside ZLIB like bomb-zlib2.pgp (bench/make-bombs.py --payload): one-octet
#                   partial body chunks, 150 000 ten-octet parts (also signed), 99 nested
#                   multiparts; seeds for the payload and assembly fuzz targets
set -eu
cd "$(dirname "$0")"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
q() { gpg --homedir "$home" --batch --quiet --no-tty --yes --faked-system-time 20240101T120000 "$@"; }
head -c 268435456 /dev/zero | q --compress-algo bzip2 -z 9 --store -o bomb-bzip2.pgp
head -c 67108864 /dev/zero | q --compress-algo zlib -z 9 --store -o "$home/inner.pgp"
# The outer level: a compressed data packet (tag 8, algorithm 2) holding a one-pass signature
# packet (tag 4: version 3, binary, SHA-256, RSA, key ID, last) and the inner packet.
python3 - "$home/inner.pgp" bomb-zlib2.pgp <<'PY'
import sys, zlib
inner = open(sys.argv[1], 'rb').read()
one_pass = bytes([0xC4, 13, 3, 0, 8, 1]) + bytes(8) + bytes([1])
body = bytes([2]) + zlib.compress(one_pass + inner, 9)
n = len(body)
header = bytes([0xC8, 0xFF]) + n.to_bytes(4, 'big')
open(sys.argv[2], 'wb').write(header + body)
PY
python3 ../../../bench/make-bombs.py --payload .
