#include "platform/openpgp/session_key.h"

#include "platform/failure.h"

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

}  // namespace

SessionKey recoverSessionKey(const PublicKeyEntry& entry, const PrivateKey& key) {
    switch (entry.algorithm) {
        case PublicKeyAlgorithm::RsaEncryptSign:
        case PublicKeyAlgorithm::RsaEncryptOnly:
        case PublicKeyAlgorithm::ElgamalEncryptOnly:
        case PublicKeyAlgorithm::ElgamalEncryptSign:
            break;
        default:
            fail(FailureKind::OpenPgp,
                 "unknown asymmetric algorithm: " + std::to_string(wireOctet(entry.algorithm)));
    }
    crypto::SecretBytes session = key.recoverSessionData(entry);
    // Algorithm octet and two checksum octets at least; too short to carry a checksum is as
    // good as a wrong one. The checksum is tested before anything else uses the data.
    if (session.size() < 3 ||
        !checksumMatches(session.view().subspan(1, session.size() - 3), session.view().last(2))) {
        fail(FailureKind::OpenPgp, "key checksum failed");
    }
    return SessionKey{fromWire<SymmetricAlgorithm>(session[0]),
                      crypto::SecretBytes(session.view().subspan(1, session.size() - 3))};
}

}  // namespace platform::openpgp
