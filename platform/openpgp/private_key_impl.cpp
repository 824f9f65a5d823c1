#include "platform/openpgp/private_key_impl.h"

#include "platform/core/failure.h"
#include "platform/crypto/elgamal.h"
#include "platform/crypto/rsa.h"

#include <string>

namespace platform::openpgp {

namespace {

bool isRsa(PublicKeyAlgorithm algorithm) {
    return algorithm == PublicKeyAlgorithm::RsaEncryptSign ||
           algorithm == PublicKeyAlgorithm::RsaEncryptOnly ||
           algorithm == PublicKeyAlgorithm::RsaSignOnly;
}

bool isElgamal(PublicKeyAlgorithm algorithm) {
    return algorithm == PublicKeyAlgorithm::ElgamalEncryptOnly ||
           algorithm == PublicKeyAlgorithm::ElgamalEncryptSign;
}

class RsaKey final : public PrivateKey {
  public:
    RsaKey(PublicKeyAlgorithm algorithm, std::unique_ptr<crypto::RsaPrivateKey> key)
        : algorithm_(algorithm), key_(std::move(key)) {}

    PublicKeyAlgorithm algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (!isRsa(entry.algorithm) || entry.mpis.size() != 1) {
            failKeyMismatch(algorithm_, entry.algorithm);
        }
        return key_->decrypt(entry.mpis[0]);
    }

  private:
    PublicKeyAlgorithm algorithm_;
    std::unique_ptr<crypto::RsaPrivateKey> key_;
};

class ElgamalKey final : public PrivateKey {
  public:
    ElgamalKey(PublicKeyAlgorithm algorithm, std::unique_ptr<crypto::ElgamalPrivateKey> key)
        : algorithm_(algorithm), key_(std::move(key)) {}

    PublicKeyAlgorithm algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (!isElgamal(entry.algorithm) || entry.mpis.size() != 2) {
            failKeyMismatch(algorithm_, entry.algorithm);
        }
        return key_->decrypt(entry.mpis[0], entry.mpis[1]);
    }

  private:
    PublicKeyAlgorithm algorithm_;
    std::unique_ptr<crypto::ElgamalPrivateKey> key_;
};

class SigningKey final : public PrivateKey {
  public:
    explicit SigningKey(PublicKeyAlgorithm algorithm) : algorithm_(algorithm) {}

    PublicKeyAlgorithm algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        failKeyMismatch(algorithm_, entry.algorithm);
    }

  private:
    PublicKeyAlgorithm algorithm_;
};

}  // namespace

void failKeyMismatch(PublicKeyAlgorithm keyAlgorithm, PublicKeyAlgorithm entryAlgorithm) {
    fail(FailureKind::OpenPgp,
         "a key of public-key algorithm " + std::to_string(wireOctet(keyAlgorithm)) +
             " cannot open a session key of algorithm " +
             std::to_string(wireOctet(entryAlgorithm)));
}

std::unique_ptr<PrivateKey> makeRsaKey(PublicKeyAlgorithm algorithm,
                                       const Mpi& n,
                                       const Mpi& e,
                                       const crypto::SecretBytes& d,
                                       const crypto::SecretBytes& p,
                                       const crypto::SecretBytes& q,
                                       const crypto::SecretBytes& u) {
    return std::make_unique<RsaKey>(
        algorithm,
        std::make_unique<crypto::RsaPrivateKey>(n, e, d.view(), p.view(), q.view(), u.view()));
}

std::unique_ptr<PrivateKey> makeElgamalKey(PublicKeyAlgorithm algorithm,
                                           const Mpi& p,
                                           const Mpi& g,
                                           const Mpi& y,
                                           const crypto::SecretBytes& x) {
    return std::make_unique<ElgamalKey>(
        algorithm, std::make_unique<crypto::ElgamalPrivateKey>(p, g, y, x.view()));
}

std::unique_ptr<PrivateKey> makeSigningKey(PublicKeyAlgorithm algorithm) {
    return std::make_unique<SigningKey>(algorithm);
}

}  // namespace platform::openpgp
