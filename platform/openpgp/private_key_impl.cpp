#include "platform/openpgp/private_key_impl.h"

#include "platform/crypto/elgamal.h"
#include "platform/crypto/rsa.h"
#include "platform/failure.h"

#include <string>

namespace platform::openpgp {

namespace {

bool isRsa(std::uint8_t algorithm) {
    return algorithm >= 1 && algorithm <= 3;
}

bool isElgamal(std::uint8_t algorithm) {
    return algorithm == 16 || algorithm == 20;
}

[[noreturn]] void failMismatch(std::uint8_t keyAlgorithm, std::uint8_t entryAlgorithm) {
    fail(FailureKind::OpenPgp,
         "a key of public-key algorithm " + std::to_string(keyAlgorithm) +
             " cannot open a session key of algorithm " + std::to_string(entryAlgorithm));
}

class RsaKey final : public PrivateKey {
  public:
    RsaKey(std::uint8_t algorithm, std::unique_ptr<crypto::RsaPrivateKey> key)
        : algorithm_(algorithm), key_(std::move(key)) {}

    std::uint8_t algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (!isRsa(entry.algorithm) || entry.mpis.size() != 1) {
            failMismatch(algorithm_, entry.algorithm);
        }
        return key_->decrypt(entry.mpis[0]);
    }

  private:
    std::uint8_t algorithm_;
    std::unique_ptr<crypto::RsaPrivateKey> key_;
};

class ElgamalKey final : public PrivateKey {
  public:
    ElgamalKey(std::uint8_t algorithm, std::unique_ptr<crypto::ElgamalPrivateKey> key)
        : algorithm_(algorithm), key_(std::move(key)) {}

    std::uint8_t algorithm() const override { return algorithm_; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        if (!isElgamal(entry.algorithm) || entry.mpis.size() != 2) {
            failMismatch(algorithm_, entry.algorithm);
        }
        return key_->decrypt(entry.mpis[0], entry.mpis[1]);
    }

  private:
    std::uint8_t algorithm_;
    std::unique_ptr<crypto::ElgamalPrivateKey> key_;
};

class DsaKey final : public PrivateKey {
  public:
    explicit DsaKey(crypto::SecretBytes x) : x_(std::move(x)) {}

    std::uint8_t algorithm() const override { return 17; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry& entry) const override {
        failMismatch(17, entry.algorithm);
    }

  private:
    // Kept only so that the key is complete; a signing key takes no part in decryption.
    crypto::SecretBytes x_;
};

}  // namespace

std::unique_ptr<PrivateKey> makeRsaKey(std::uint8_t algorithm,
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

std::unique_ptr<PrivateKey> makeElgamalKey(std::uint8_t algorithm,
                                           const Mpi& p,
                                           const Mpi& g,
                                           const Mpi& y,
                                           const crypto::SecretBytes& x) {
    return std::make_unique<ElgamalKey>(
        algorithm, std::make_unique<crypto::ElgamalPrivateKey>(p, g, y, x.view()));
}

std::unique_ptr<PrivateKey> makeDsaKey(crypto::SecretBytes x) {
    return std::make_unique<DsaKey>(std::move(x));
}

}  // namespace platform::openpgp
