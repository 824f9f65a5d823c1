// The AES key unwrap of RFC 3394 over libgcrypt's AESWRAP mode: how ECDH, X25519 and X448
// session keys travel (RFC 9580 §5.1.4 to §5.1.7).
#pragma once

#include "platform/crypto/secret_bytes.h"

#include <span>

namespace platform::crypto {

// The unwrapped octets (8 fewer than the wrapped ones) under a 16-, 24- or 32-octet AES key.
// Throws an OpenPGP failure: "wrapped session key of invalid length" for fewer than 24 octets
// or a length that is not a multiple of 8, "cannot recognise cipher" for another key length,
// "key wrap integrity check failed" when the unwrapped integrity value differs.
SecretBytes aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                         std::span<const std::uint8_t> wrapped);

}  // namespace platform::crypto
