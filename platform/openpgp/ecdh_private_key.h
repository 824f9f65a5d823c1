// The private keys of elliptic-curve Diffie-Hellman: ECDH (RFC 9580 §5.1.4, §11.5; RFC 6637
// §8) on Curve25519 (its legacy form) and the NIST and brainpool curves, whose session data
// comes out of an AES key wrap under a KEK that a hash derives from the shared point; and the
// native X25519 and X448 keys (§5.1.6, §5.1.7), whose KEK HKDF derives.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/private_key.h"

#include <memory>

namespace platform::openpgp {

// An ECDH key from its public fields (curve OID, point, KDF parameters, fingerprint) and its
// secret scalar as the unlocked MPI holds it (for Curve25519 big-endian, reversed against
// X25519's native order). Throws an OpenPGP failure: "unknown elliptic curve: " and the OID in
// dotted form for a curve this code has no ECDH for, "Exception constructing key" for a key
// without KDF parameters or fingerprint; for KDF parameters that can open nothing (RFC 9580
// §11.5) "ECDH key-wrap cipher is not AES: N", the hasher's "unknown hash algorithm: N", or
// "ECDH KDF hash N too short for its key-wrap cipher M" (SHA-1's 20 octets for AES-256's 32).
std::unique_ptr<PrivateKey> makeEcdhKey(const PublicKeyPacket& key, crypto::SecretBytes secret);

// An X25519 or X448 key from its public key and its native secret (32 or 56 octets).
std::unique_ptr<PrivateKey> makeNativeEcdhKey(const PublicKeyPacket& key,
                                              crypto::SecretBytes secret);

}  // namespace platform::openpgp
