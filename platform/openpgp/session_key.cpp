#include "platform/openpgp/session_key.h"

#include "platform/core/failure.h"
#include "platform/openpgp/public_key_algorithms.h"

#include <string>

namespace platform::openpgp {

namespace {

bool checksumMatches(std::span<const std::uint8_t> key, std::span<const std::uint8_t> stored) {
    unsigned sum = 0;
    for (std::uint8_t octet : key) {
        sum += octet;
    }
    return (sum & 0xFFFF) == ((unsigned{stored[0]} << 8) | stored[1]);
}

// RSA, ElGamal and ECDH (RFC 9580 §5.1.3): in a v3 entry the algorithm octet, the key and its
// two-octet checksum; in a v6 entry no algorithm octet. The checksum is tested before anything
// else uses the data; data too short to carry one is as good as a wrong one.
SessionKey checkedSessionKey(const PublicKeyEntry& entry, const crypto::SecretBytes& session) {
    std::size_t keyAt = entry.version == 6 ? 0 : 1;
    if (session.size() < keyAt + 2) {
        fail(FailureKind::OpenPgp, "key checksum failed");
    }
    std::span<const std::uint8_t> key = session.view().subspan(keyAt, session.size() - keyAt - 2);
    if (!checksumMatches(key, session.view().last(2))) {
        fail(FailureKind::OpenPgp, "key checksum failed");
    }
    std::optional<SymmetricAlgorithm> algorithm;
    if (keyAt == 1) {
        algorithm = fromWire<SymmetricAlgorithm>(session[0]);
        // Algorithm 0 would leave the encrypted data unencrypted and unchecked (RFC 9580
        // §9.3): no sender means it, so it is refused like a cipher this filter does not know.
        if (*algorithm == SymmetricAlgorithm::Plaintext) {
            fail(FailureKind::OpenPgp, "cannot recognise cipher");
        }
    }
    return SessionKey{algorithm, crypto::SecretBytes(key)};
}

// RFC 9580 §5.1.6, §5.1.7: a version 3 entry names its cipher in the clear, outside the key
// wrap, so nothing authenticates it; only AES may stand there. Judged before the private key
// is used.
void requireClearAesCipher(const PublicKeyEntry& entry) {
    if (entry.version == 6) {
        return;
    }
    SymmetricAlgorithm cipher = entry.clearCipher.value_or(SymmetricAlgorithm::Plaintext);
    if (cipher != SymmetricAlgorithm::Aes128 && cipher != SymmetricAlgorithm::Aes192 &&
        cipher != SymmetricAlgorithm::Aes256) {
        fail(FailureKind::OpenPgp,
             "cipher of an X25519 or X448 session key is not AES: " +
                 std::to_string(wireOctet(cipher)));
    }
}

}  // namespace

SessionKey recoverSessionKey(const PublicKeyEntry& entry, const PrivateKey& key) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(entry.algorithm);
    switch (traits != nullptr ? traits->sessionKeyCheck : SessionKeyCheck::None) {
        case SessionKeyCheck::Checksum:
            return checkedSessionKey(entry, key.recoverSessionData(entry));
        case SessionKeyCheck::ClearAes: {
            requireClearAesCipher(entry);
            crypto::SecretBytes sessionKey = key.recoverSessionData(entry);
            return SessionKey{entry.version == 6 ? std::nullopt : entry.clearCipher,
                              std::move(sessionKey)};
        }
        case SessionKeyCheck::None:
            break;
    }
    fail(FailureKind::OpenPgp,
         "unknown asymmetric algorithm: " + std::to_string(wireOctet(entry.algorithm)));
}

}  // namespace platform::openpgp
