// String-to-key specifiers (RFC 4880 §3.7): the key that a passphrase yields for the
// protection cipher of a secret key. Written over the hash functions directly, since the
// passphrase may be empty.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/packets/key_packets.h"

#include <cstdint>
#include <span>

namespace platform::openpgp {

// The octet count that the coded count octet of an iterated and salted specifier stands for.
std::uint32_t s2kIterationCount(std::uint8_t coded);

// A key of keyLength octets. Types 0 (simple), 1 (salted) and 3 (iterated and salted); throws an
// OpenPGP failure "unknown S2K type: N" for any other type, the hasher's failure for an
// unknown hash algorithm.
crypto::SecretBytes deriveKey(const S2kSpecifier& s2k,
                              std::span<const std::uint8_t> passphrase,
                              std::size_t keyLength);

}  // namespace platform::openpgp
