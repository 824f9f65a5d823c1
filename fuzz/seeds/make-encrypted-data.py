#!/usr/bin/env python3
"""Seeds of the encrypted_data fuzz target: packet bodies for its fixed session key (sixteen
octets 0x5A), written with the Python cryptography package, apart from the code under test.

    python3 fuzz/seeds/make-encrypted-data.py tests/data/fuzz-regressions/encrypted_data

Each file is the target's two choice octets followed by a packet body: SEIPD version 2 (RFC
9580 5.13.2) in OCB and GCM for a version 6 entry's key, the AEAD encrypted data packet (tag 20)
in OCB for a version 3 AES-128 key, and SEIPD version 1 (CFB and the MDC), each over a literal
data packet spread across several 64-octet chunks.
"""
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.decrepit.ciphers.modes import CFB
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, AESOCB3
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

KEY = bytes([0x5A]) * 16
CHUNK_OCTET = 0  # 64-octet chunks
CHUNK = 1 << (CHUNK_OCTET + 6)
TEXT = b"Content-Type: text/plain\r\n\r\n" + b"seed line of the encrypted data target\r\n" * 5
PAYLOAD = bytes([0xCB, len(TEXT) + 6, ord("b"), 0, 0, 0, 0, 0]) + TEXT


def be64(value):
    return struct.pack(">Q", value)


def seal(mode, key, nonce, associated, plain):
    aead = AESOCB3(key) if mode == 2 else AESGCM(key)
    return aead.encrypt(nonce, plain, associated)


def chunks(mode, key, nonce_for, associated_for):
    out = b""
    index = 0
    for pos in range(0, len(PAYLOAD), CHUNK):
        out += seal(mode, key, nonce_for(index), associated_for(index, None), PAYLOAD[pos:pos + CHUNK])
        index += 1
    return out + seal(mode, key, nonce_for(index), associated_for(index, len(PAYLOAD)), b"")


def seipd2(mode):
    header = bytes([0xD2, 2, 7, mode, CHUNK_OCTET])
    salt = os.urandom(32)
    iv_length = (15 if mode == 2 else 12) - 8
    derived = HKDF(algorithm=hashes.SHA256(), length=16 + iv_length, salt=salt, info=header).derive(KEY)
    key, iv = derived[:16], derived[16:]
    sealed = chunks(mode, key, lambda i: iv + be64(i),
                    lambda i, total: header if total is None else header + be64(total))
    return header[1:] + salt + sealed


def aead_packet():
    header = bytes([0xD4, 1, 7, 2, CHUNK_OCTET])
    iv = os.urandom(15)

    def nonce(index):
        return iv[:7] + bytes(a ^ b for a, b in zip(iv[7:], be64(index)))

    def associated(index, total):
        return header + be64(index) + (b"" if total is None else be64(total))

    return header[1:] + iv + chunks(2, KEY, nonce, associated)


def seipd1():
    prefix = os.urandom(16)
    plain = prefix + prefix[-2:] + PAYLOAD + b"\xd3\x14"
    plain += hashlib.sha1(plain).digest()
    encryptor = Cipher(algorithms.AES(KEY), CFB(bytes(16))).encryptor()
    return b"\x01" + encryptor.update(plain) + encryptor.finalize()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "seipd2-ocb": (3, seipd2(2)),
        "seipd2-gcm": (3, seipd2(3)),
        "aead-ocb": (0, aead_packet()),
        "seipd1": (1, seipd1()),
    }
    for name, (choice, body) in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([choice, 16]) + body)


main()
