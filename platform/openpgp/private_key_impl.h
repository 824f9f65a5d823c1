// The private keys that unlocking yields (RFC 9580 §5.5.5 private values): RSA and ElGamal,
// which recover session data (§5.1), and the signing-only keys (DSA, ECDSA, EdDSA), which
// keep no secret and refuse to.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/openpgp/private_key.h"

#include <memory>

namespace platform::openpgp {

// Public values from the key packet and private values (d, p, q, u for RSA; x for ElGamal) as
// read from the unlocked material. Throw an OpenPGP failure when the values do not make a key.
std::unique_ptr<PrivateKey> makeRsaKey(PublicKeyAlgorithm algorithm,
                                       const Mpi& n,
                                       const Mpi& e,
                                       const crypto::SecretBytes& d,
                                       const crypto::SecretBytes& p,
                                       const crypto::SecretBytes& q,
                                       const crypto::SecretBytes& u);
std::unique_ptr<PrivateKey> makeElgamalKey(PublicKeyAlgorithm algorithm,
                                           const Mpi& p,
                                           const Mpi& g,
                                           const Mpi& y,
                                           const crypto::SecretBytes& x);
// The failure of a key asked to open an entry of another public-key algorithm.
[[noreturn]] void failKeyMismatch(PublicKeyAlgorithm keyAlgorithm,
                                  PublicKeyAlgorithm entryAlgorithm);

// A key for signing only: its secret value has no use here and is not kept.
std::unique_ptr<PrivateKey> makeSigningKey(PublicKeyAlgorithm algorithm);

}  // namespace platform::openpgp
