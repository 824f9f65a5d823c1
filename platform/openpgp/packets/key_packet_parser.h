// Public-key and secret-key packets (RFC 9580 §5.5.2, §5.5.3) of versions 2, 3, 4 and 6 for the
// public-key algorithms RSA (1, 2, 3), ElGamal (16, 20), DSA (17), ECDH (18), ECDSA (19),
// legacy EdDSA (22), X25519 (25), X448 (26), Ed25519 (27) and Ed448 (28), with key IDs and
// fingerprints as §5.5.4 defines them.
//
// A key of another version (LibrePGP's 5 among them) or algorithm is kept as an unusable key
// (PublicKeyPacket::unusable) rather than refused: a keyring that holds one must still serve
// the user's other keys. Its key ID and fingerprint are still computed where the layout tells
// the public body apart: always for versions 5 and 6 (the key material has a length), never for
// a version 4 key of an unknown algorithm inside a secret key packet.
#pragma once

#include "platform/openpgp/packets/key_packets.h"

#include <span>

namespace platform::openpgp {

// Throws "truncated packet body" when the fields of a known version and algorithm do not fit.
// For v2/v3 keys of an algorithm without the modulus n the key ID is taken from the first public
// MPI.
PublicKeyPacket parsePublicKeyPacket(PacketTag tag, std::span<const std::uint8_t> body);

// The public part, then the secret part: the usage octet; for 254 and 255 the cipher and the S2K
// specifier (types 0, 1, 3 and GnuPG's 101, which has no IV; another type is stored and parsing
// stops there, leaving the rest as the material); for another non-zero usage the cipher it
// names. Then the IV of the cipher's block size (for a cipher this build does not run no IV is
// split off), and the rest as the secret material. Version 6 keys state the length of the
// protection fields, so that their IV is what those fields leave. An unusable key keeps no secret
// part.
SecretKeyPacket parseSecretKeyPacket(PacketTag tag, std::span<const std::uint8_t> body);

}  // namespace platform::openpgp
