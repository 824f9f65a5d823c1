// Elliptic-curve Diffie-Hellman for session key recovery, over libgcrypt: the shared secret of
// the recipient's secret scalar and a sender's ephemeral point, on the Weierstrass curves of
// OpenPGP ECDH (RFC 9580 §11.5, RFC 6637 §8) and with RFC 7748's X25519 and X448 functions
// (RFC 9580 §5.1.6, §5.1.7; the legacy Curve25519 ECDH keys). libgcrypt's arithmetic is
// constant-time; the scalars pass through its secure memory and the results are wiped.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/wire/vocabulary.h"

#include <span>

namespace platform::crypto {

// The x coordinate, of the curve's field length, of secret * point on a NIST or brainpool curve.
// secret: the big-endian scalar; point: uncompressed, 0x04 x y. Throws an OpenPGP failure:
// "ephemeral point not on the curve" for a point that is not on it (or is not an uncompressed
// point of the curve's length), "cannot recover the ECDH shared secret: ..." when libgcrypt
// refuses the key.
SecretBytes weierstrassSharedSecret(wire::Curve curve,
                                    std::span<const std::uint8_t> secret,
                                    std::span<const std::uint8_t> point);

enum class Montgomery { X25519, X448 };

// The length of a scalar, a point and a shared secret: 32 for X25519, 56 for X448.
std::size_t montgomeryLength(Montgomery curve);

// RFC 7748 §5: X25519(secret, point) or X448(secret, point), all in the native little-endian
// encoding of montgomeryLength() octets. Throws an OpenPGP failure: "malformed ephemeral point"
// for a point of another length, "ephemeral point of small order" when the shared secret is all
// zero (RFC 7748 §6.1).
SecretBytes montgomerySharedSecret(Montgomery curve,
                                   std::span<const std::uint8_t> secret,
                                   std::span<const std::uint8_t> point);

}  // namespace platform::crypto
