// Public-key and secret-key packets (RFC 4880 §5.5.2, §5.5.3) of versions 2, 3 and 4, for
// the public-key algorithms RSA (1, 2, 3), ElGamal (16, 20), DSA (17), ECDH (18) and ECDSA (19),
// with key IDs as §12.2 defines them.
#pragma once

#include "platform/openpgp/packets/key_packets.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::openpgp {

// A public key or public subkey packet (tags 6 and 14).
struct PublicKeyPacket {
    std::uint8_t tag = 6;
    std::uint8_t version = 0;
    std::uint32_t creationTime = 0;
    std::uint16_t validDays = 0;
    std::uint8_t algorithm = 0;
    std::vector<Mpi> publicMpis;  // as in SecretKeyPacket
    std::vector<std::uint8_t> publicRaw;
    std::uint64_t keyId = 0;
};

// Both throw "unknown PGP public key algorithm encountered" for another algorithm,
// "unsupported key version: N" for a version other than 2, 3 or 4, and "truncated packet body"
// when the fields do not fit. For v2/v3 keys of an algorithm without the modulus n the key
// ID is taken from the first public MPI.
PublicKeyPacket parsePublicKeyPacket(std::uint8_t tag, std::span<const std::uint8_t> body);

// The secret part: the usage octet; for 254 and 255 the cipher and the S2K specifier (types
// 0, 1, 3 and GnuPG's 101, which has no IV; another type is stored and parsing stops there,
// leaving the rest as the material); for another non-zero usage the cipher it names. Then the
// IV of the cipher's block size (for a cipher ID outside 1..10 no IV is split off), and the
// rest as the secret material.
SecretKeyPacket parseSecretKeyPacket(std::uint8_t tag, std::span<const std::uint8_t> body);

}  // namespace platform::openpgp
