// An unlocked private key, able to recover the session data of a public-key entry
// (RFC 4880 §5.1): RSA through OpenSSL's libcrypto (blinded), ElGamal through libgcrypt.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/packets/key_packets.h"

#include <memory>

namespace platform::openpgp {

class PrivateKey {
  public:
    virtual ~PrivateKey() = default;
    virtual std::uint8_t algorithm() const = 0;
    // The EME-PKCS1-v1_5 decoded session data: algorithm octet, session key, two-octet
    // checksum (not yet checked). Throws an OpenPGP failure.
    virtual crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const = 0;
};

}  // namespace platform::openpgp
