// An unlocked private key, able to recover the session data of a public-key entry
// (RFC 9580 §5.1): RSA through OpenSSL's libcrypto (blinded), ElGamal and the elliptic-curve
// algorithms through libgcrypt.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/packets/key_packets.h"

namespace platform::openpgp {

class PrivateKey {
  public:
    virtual ~PrivateKey() = default;
    virtual PublicKeyAlgorithm algorithm() const = 0;
    // The session data the entry carries, not yet checked: for RSA and ElGamal the
    // EME-PKCS1-v1_5 decoded message, for ECDH the unwrapped message without its padding (both:
    // for a v3 entry the algorithm octet, then the session key and its two-octet checksum; for
    // v6 no algorithm octet); for X25519 and X448 the unwrapped session key alone. Throws an
    // OpenPGP failure.
    virtual crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const = 0;
};

}  // namespace platform::openpgp
