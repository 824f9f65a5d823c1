// The public-key algorithms this reader knows (RFC 9580 §9.1), each described once: how its key
// packets and its public-key encrypted session key packets lay out its fields, how a session key
// recovered with it is checked, whether it may sign a keyring's key signatures, and the name a
// key listing shows. The readers of those packets, key unlocking, session-key recovery and the
// key listing ask this table; none of them switches over the algorithms itself.
//
// A new algorithm is one value in platform/wire/vocabulary.h, one row of kPublicKeyAlgorithms
// below, and its crypto file (with the PrivateKey that key_unlock.cpp makes for its KeyFields).
#pragma once

#include "platform/openpgp/wire_names.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::openpgp {

// How a key packet lays out the algorithm's public fields (§5.5.5) and, once unlocked, the
// secret fields after them (§5.5.3).
enum class KeyFields : std::uint8_t {
    Rsa,      // MPIs n and e; secret MPIs d, p, q and u
    Elgamal,  // MPIs p, g and y; secret MPI x
    Dsa,      // MPIs p, q, g and y; secret MPI x
    Ecdh,     // curve OID, point MPI and KDF parameters (§11.5); secret MPI
    Curve,    // curve OID and point MPI (ECDSA, legacy EdDSA); secret MPI
    Native,   // the public key, then the secret key, each of nativeLength octets
};

// How a public-key encrypted session key packet lays out the algorithm's fields (§5.1).
enum class SessionKeyFields : std::uint8_t {
    None,     // the algorithm opens no session keys: an entry of it is kept raw
    Rsa,      // one MPI (§5.1.3)
    Elgamal,  // two MPIs (§5.1.3)
    Ecdh,     // the ephemeral point MPI, then the wrapped key behind its length octet (§5.1.4)
    Native,   // the ephemeral key of nativeLength octets, then a length octet, in version 3
              // the cipher octet, and the wrapped key (§5.1.6, §5.1.7)
};

// How the session key recovered from an entry is checked.
enum class SessionKeyCheck : std::uint8_t {
    None,      // the algorithm opens no session keys
    Checksum,  // §5.1.3: the two-octet sum of the key follows it (in version 3 behind the
               // cipher octet)
    ClearAes,  // §5.1.6, §5.1.7: no checksum; a version 3 entry names its cipher in the clear,
               // outside the key wrap, and only AES may stand there
};

struct PublicKeyAlgorithmTraits {
    PublicKeyAlgorithm algorithm;
    std::string_view name;  // in key listings, as GnuPG's listings name it
    KeyFields keyFields;
    std::size_t nativeLength;  // KeyFields::Native: the octets of the public and the secret key
    SessionKeyFields sessionKeyFields;
    SessionKeyCheck sessionKeyCheck;
    bool signsKeyrings;  // may make the key signatures of a keyring (§5.2)
};

inline constexpr PublicKeyAlgorithmTraits kPublicKeyAlgorithms[] = {
    // clang-format off
    // algorithm                          name       key fields        native  session-key fields         check                       signs keyrings
    {PublicKeyAlgorithm::RsaEncryptSign,     "RSA",     KeyFields::Rsa,     0, SessionKeyFields::Rsa,     SessionKeyCheck::Checksum, true},
    {PublicKeyAlgorithm::RsaEncryptOnly,     "RSA-E",   KeyFields::Rsa,     0, SessionKeyFields::Rsa,     SessionKeyCheck::Checksum, false},
    {PublicKeyAlgorithm::RsaSignOnly,        "RSA-S",   KeyFields::Rsa,     0, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    {PublicKeyAlgorithm::ElgamalEncryptOnly, "ElGamal", KeyFields::Elgamal, 0, SessionKeyFields::Elgamal, SessionKeyCheck::Checksum, true},
    {PublicKeyAlgorithm::Dsa,                "DSA",     KeyFields::Dsa,     0, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    {PublicKeyAlgorithm::Ecdh,               "ECDH",    KeyFields::Ecdh,    0, SessionKeyFields::Ecdh,    SessionKeyCheck::Checksum, false},
    {PublicKeyAlgorithm::Ecdsa,              "ECDSA",   KeyFields::Curve,   0, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    {PublicKeyAlgorithm::ElgamalEncryptSign, "ElGamal", KeyFields::Elgamal, 0, SessionKeyFields::Elgamal, SessionKeyCheck::Checksum, true},
    {PublicKeyAlgorithm::EdDsaLegacy,        "EdDSA",   KeyFields::Curve,   0, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    {PublicKeyAlgorithm::X25519,             "X25519",  KeyFields::Native, 32, SessionKeyFields::Native,  SessionKeyCheck::ClearAes, false},
    {PublicKeyAlgorithm::X448,               "X448",    KeyFields::Native, 56, SessionKeyFields::Native,  SessionKeyCheck::ClearAes, false},
    {PublicKeyAlgorithm::Ed25519,            "Ed25519", KeyFields::Native, 32, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    {PublicKeyAlgorithm::Ed448,              "Ed448",   KeyFields::Native, 57, SessionKeyFields::None,    SessionKeyCheck::None,     true},
    // clang-format on
};

// The row of an algorithm, or none for one this reader does not know.
constexpr const PublicKeyAlgorithmTraits* traitsOf(PublicKeyAlgorithm algorithm) {
    for (const PublicKeyAlgorithmTraits& traits : kPublicKeyAlgorithms) {
        if (traits.algorithm == algorithm) {
            return &traits;
        }
    }
    return nullptr;
}

// Whether keys of the algorithm can open a public-key encrypted session key (§5.1).
constexpr bool encryptsSessionKeys(PublicKeyAlgorithm algorithm) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(algorithm);
    return traits != nullptr && traits->sessionKeyFields != SessionKeyFields::None;
}

// The length of the algorithm's native keys (§5.5.5.7 to §5.5.5.10), public and secret alike;
// 0 for an algorithm whose keys are MPIs or curve points.
constexpr std::size_t nativeKeyLength(PublicKeyAlgorithm algorithm) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(algorithm);
    return traits != nullptr && traits->keyFields == KeyFields::Native ? traits->nativeLength : 0;
}

}  // namespace platform::openpgp
