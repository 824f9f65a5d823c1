// The private keys that unlocking yields (RFC 4880 §5.5.3 private values): RSA and ElGamal,
// which recover session data (§5.1), and DSA, which is for signing only and refuses to.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/private_key.h"

#include <memory>

namespace platform::openpgp {

// Public values from the key packet and private values (d, p, q, u for RSA; x for ElGamal and
// DSA) as read from the unlocked material. Throw an OpenPGP failure when the values do not
// make a key.
std::unique_ptr<PrivateKey> makeRsaKey(std::uint8_t algorithm,
                                       const Mpi& n,
                                       const Mpi& e,
                                       const crypto::SecretBytes& d,
                                       const crypto::SecretBytes& p,
                                       const crypto::SecretBytes& q,
                                       const crypto::SecretBytes& u);
std::unique_ptr<PrivateKey> makeElgamalKey(
    std::uint8_t algorithm, const Mpi& p, const Mpi& g, const Mpi& y, const crypto::SecretBytes& x);
std::unique_ptr<PrivateKey> makeDsaKey(crypto::SecretBytes x);

}  // namespace platform::openpgp
