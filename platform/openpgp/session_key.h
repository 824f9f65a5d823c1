// Recovering the session key of a public-key entry with a private key (RFC 9580 §5.1): the
// public-key step, the session data's layout by entry version, and its checksum. What the
// session key then opens is the encrypted data's business (opening.h).
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/packets/key_packets.h"
#include "platform/openpgp/private_key.h"
#include "platform/openpgp/wire_names.h"

#include <optional>

namespace platform::openpgp {

struct SessionKey {
    // The cipher a version 3 entry names (inside its encrypted session data, or in the clear
    // for X25519 and X448); none for a version 6 entry, whose encrypted data packet (a version
    // 2 SEIPD packet) names it instead.
    std::optional<SymmetricAlgorithm> algorithm;
    crypto::SecretBytes key;
};

// Throws an OpenPGP failure: "unknown asymmetric algorithm: N" for an entry of an algorithm
// that carries no session key here, the private key's recovery texts, "key checksum failed"
// when the session data's two-octet checksum does not match (or the data is too short to
// hold one), "cipher of an X25519 or X448 session key is not AES: N" for a version 3 X25519 or
// X448 entry whose clear cipher octet names another cipher (checked before the private key is
// used).
SessionKey recoverSessionKey(const PublicKeyEntry& entry, const PrivateKey& key);

}  // namespace platform::openpgp
