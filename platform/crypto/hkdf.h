// HKDF (RFC 5869) over libgcrypt's HMAC: the key derivation of version 2 SEIPD data (RFC 9580
// §5.13.2) and of the X25519 and X448 session keys (§5.1.6, §5.1.7). libgcrypt 1.10 has no
// HKDF of its own.
#pragma once

#include "platform/crypto/hash.h"
#include "platform/crypto/secret_bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::crypto {

// Extract with `salt` (an empty salt is a string of zero octets, as RFC 5869 §2.2 says), then
// expand with `info` to `length` octets, at most 255 digests. The pseudorandom key and the
// output live in secure memory. Throws an OpenPGP failure for a hash libgcrypt lacks or a
// length beyond the limit.
SecretBytes hkdf(HashAlgorithm hash,
                 std::span<const std::uint8_t> inputKey,
                 std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info,
                 std::size_t length);

}  // namespace platform::crypto
