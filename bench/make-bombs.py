#!/usr/bin/env python3
"""Makes the hostile-sender bombs that bench/bombs.sh measures: small PGP/MIME messages whose
payload costs the filter work out of all proportion to their size. Each is a message to one
v6 X25519 key (the session key packet comes from OpenPGP.js, see bench/openpgpjs/seipd2.mjs),
SEIPD version 2 in AES-256 OCB (RFC 9580 section 5.13.2, encrypted here with the cryptography
package), the payload compressed twice with ZLIB: the outer level holds a one-pass signature
packet and the inner compressed data packet (compressed data first inside compressed data is
declined).

  make-bombs.py ENTRY SESSION-KEY-HEX OUTDIR [NAME...]
  make-bombs.py --payload OUTDIR [NAME...]   the payloads alone, unencrypted, as NAME.pgp
                                             (tests/data/hostile/make-hostile.sh: fuzz seeds)

The names (all without any):
  chunks-400M     a literal packet in 1-octet partial body chunks, 400 MiB of them
  chunks-1000M    the same, 1000 MiB
  chunks-below    the same, 2^24 - 64 chunks in all, just below the limit
  parts-17M       17 million ten-octet MIME parts
  parts-40M-signed  40 million parts, with a signature packet behind the literal data
  parts-below     99 990 parts, just below the limit (the input message holds two more)
  signed-parts-below  the same 99 990 parts as a multipart/signed entity
  parts-types     99 990 parts, each with a content type of its own (a name parameter)
  nested-99       99 nested multiparts around 1000 MiB of text
  nested-64       64 nested multiparts around 1000 MiB of text, the deepest there may be
  flat-1000M      the same 1000 MiB of text in a single part, for comparison
and the small versions that seed the fuzzers, each a few kilobytes:
  small-chunks    100 000 one-octet chunks
  small-parts     150 000 ten-octet parts
  small-parts-signed  the same with a signature packet behind the literal data
  small-nested    99 nested multiparts around 64 KiB of text
"""

import os
import struct
import sys
import zlib

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESOCB3
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

MIB = 1 << 20
BLOCK = 1 << 20  # octets handed to the compressor at a time


def new_header(tag, length):
    """A new-format packet header with a five-octet length."""
    return bytes([0xC0 | tag, 0xFF]) + struct.pack('>I', length)


def deflate(pieces):
    """ZLIB (RFC 1950) over an iterable of octet strings, at the best ratio."""
    z = zlib.compressobj(9)
    out = [z.compress(p) for p in pieces]
    out.append(z.flush())
    return b''.join(out)


def repeated(unit, total):
    """`total` octets of `unit` repeated, in blocks."""
    block = unit * (BLOCK // len(unit))
    left = total
    while left > 0:
        n = min(left, len(block))
        yield block[:n]
        left -= n


LITERAL_HEAD = b'b\x00\x00\x00\x00\x00'  # binary, no file name, date 0


def chunked_literal(octets):
    """A literal data packet whose body is in 1-octet partial chunks: every content octet
    behind a partial length octet 0xE0, the last (empty) chunk a definite length of 0."""
    yield bytes([0xC0 | 11])
    for b in LITERAL_HEAD:
        yield bytes([0xE0, b])
    yield from repeated(b'\xE0A', 2 * octets)
    yield b'\x00'


def literal(pieces, length):
    """A literal data packet of a definite length around the content pieces."""
    yield new_header(11, len(LITERAL_HEAD) + length)
    yield LITERAL_HEAD
    yield from pieces


def compressed_packet(data):
    body = b'\x02' + data
    return new_header(8, len(body)) + body


ONE_PASS = bytes([0xC4, 13, 3, 0, 8, 1]) + bytes(8) + bytes([1])


def payload(inner_packets, behind=b''):
    """The payload: ZLIB(one-pass, ZLIB(inner packets) as a compressed data packet)."""
    inner = compressed_packet(deflate(inner_packets))
    return compressed_packet(deflate([ONE_PASS, inner, behind]))


def seipd2(session_key, data, chunk_octet=16):
    """SEIPD version 2, AES-256 (9), OCB (2), chunks of 2^(c+6) octets."""
    salt = os.urandom(32)
    info = bytes([0xD2, 2, 9, 2, chunk_octet])
    derived = HKDF(algorithm=hashes.SHA256(), length=32 + 7, salt=salt, info=info).derive(
        session_key)
    key, iv = derived[:32], derived[32:]
    ocb = AESOCB3(key)
    size = 1 << (chunk_octet + 6)
    out = [bytes([2, 9, 2, chunk_octet]), salt]
    index = 0
    for at in range(0, len(data), size):
        out.append(ocb.encrypt(iv + struct.pack('>Q', index), data[at:at + size], info))
        index += 1
    out.append(ocb.encrypt(iv + struct.pack('>Q', index), b'', info + struct.pack('>Q', len(data))))
    body = b''.join(out)
    return new_header(18, len(body)) + body


def crc24(data):
    crc = 0xB704CE
    for b in data:
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def armor(data):
    import base64
    text = base64.b64encode(data).decode()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    check = base64.b64encode(struct.pack('>I', crc24(data))[1:]).decode()
    return ('-----BEGIN PGP MESSAGE-----\r\n\r\n' + '\r\n'.join(lines) + '\r\n=' + check +
            '\r\n-----END PGP MESSAGE-----\r\n')


def pgp_mime(armored):
    return ('From: Alice <alice@example.org>\r\nTo: Bob <bob@example.org>\r\n'
            'Subject: bomb\r\nMessage-ID: <bomb@example.org>\r\nMIME-Version: 1.0\r\n'
            'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted"; '
            'boundary=xYzZY\r\n\r\n--xYzZY\r\nContent-Type: application/pgp-encrypted\r\n\r\n'
            'Version: 1\r\n\r\n--xYzZY\r\nContent-Type: application/octet-stream\r\n\r\n' +
            armored + '\r\n--xYzZY--\r\n').encode()


def parts_entity(count, subtype=b'mixed'):
    head = b'Content-Type: multipart/%s; boundary=b\r\n\r\n' % subtype
    part = b'--b\r\n\r\nx\r\n'  # ten octets
    return [head, *repeated(part, count * len(part)), b'--b--\r\n'], len(head) + count * len(part) + 7


def distinct_types_entity(count):
    head = b'Content-Type: multipart/mixed; boundary=b\r\n\r\n'
    parts = [b'--b\r\nContent-Type: text/plain; name=p%06d\r\n\r\nx\r\n' % i for i in range(count)]
    tail = b'--b--\r\n'
    return [head, *parts, tail], len(head) + sum(map(len, parts)) + len(tail)


TEXT_LINE = b'A' * 76 + b'\r\n'


def nested_entity(levels, octets):
    heads = b''.join(b'Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n' % (i, i)
                     for i in range(levels))
    heads += b'Content-Type: text/plain\r\n\r\n'
    tails = b''.join(b'\r\n--b%d--\r\n' % i for i in reversed(range(levels)))
    text = octets // len(TEXT_LINE) * len(TEXT_LINE)
    return [heads, *repeated(TEXT_LINE, text), tails], len(heads) + text + len(tails)


def signature_packet():
    here = os.path.dirname(os.path.abspath(__file__))
    return open(os.path.join(here, '..', 'tests', 'data', 'signatures', 'signed-sha256.sig'),
                'rb').read()


def bomb(name):
    if name.startswith('chunks-'):
        octets = {'chunks-400M': 400 * MIB, 'chunks-1000M': 1000 * MIB,
                  'chunks-below': (1 << 24) - 64}[name]
        return payload(chunked_literal(octets))
    if name == 'small-chunks':
        octets = 100_000
        return payload(chunked_literal(octets))
    if name == 'signed-parts-below':
        return payload(literal(*parts_entity(99_990, b'signed')))
    if name == 'parts-types':
        return payload(literal(*distinct_types_entity(99_990)))
    if name.startswith('parts-') or name.startswith('small-parts'):
        count = {'parts-17M': 17_000_000, 'parts-40M-signed': 40_000_000,
                 'parts-below': 99_990, 'small-parts': 150_000,
                 'small-parts-signed': 150_000}[name]
        pieces, length = parts_entity(count)
        behind = signature_packet() if name.endswith('-signed') else b''
        return payload(literal(pieces, length), behind)
    levels = {'nested-99': 99, 'nested-64': 64, 'flat-1000M': 0, 'small-nested': 99}[name]
    pieces, length = nested_entity(levels, 64 * 1024 if name.startswith('small') else 1000 * MIB)
    return payload(literal(pieces, length))


NAMES = ['chunks-400M', 'chunks-1000M', 'chunks-below', 'parts-17M', 'parts-40M-signed',
         'parts-below', 'signed-parts-below', 'parts-types', 'nested-99', 'nested-64',
         'flat-1000M']


SMALL = ['small-chunks', 'small-parts', 'small-parts-signed', 'small-nested']


def main():
    if sys.argv[1] == '--payload':
        outdir, *names = sys.argv[2:]
        for name in names or SMALL:
            with open(os.path.join(outdir, 'bomb-' + name + '.pgp'), 'wb') as f:
                f.write(bomb(name))
        return
    entry_path, key_hex, outdir, *names = sys.argv[1:]
    entry = open(entry_path, 'rb').read()
    session_key = bytes.fromhex(key_hex)
    os.makedirs(outdir, exist_ok=True)
    for name in names or NAMES:
        data = entry + seipd2(session_key, bomb(name))
        with open(os.path.join(outdir, name + '.eml'), 'wb') as f:
            f.write(pgp_mime(armor(data)))


if __name__ == '__main__':
    main()
