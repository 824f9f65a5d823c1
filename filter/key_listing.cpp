#include "filter/key_listing.h"

#include "platform/failure.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/vocabulary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

using platform::openpgp::PublicKeyAlgorithm;
using platform::openpgp::SecretKeyPacket;

namespace filter {

namespace {

struct Curve {
    std::string_view name;
    std::span<const std::uint8_t> oid;
};

// RFC 9580 §9.2 (Table 17), and GnuPG's names for the curves.
constexpr std::uint8_t kP256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::uint8_t kP384[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::uint8_t kP521[] = {0x2B, 0x81, 0x04, 0x00, 0x23};
constexpr std::uint8_t kBrainpool256[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07};
constexpr std::uint8_t kBrainpool384[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B};
constexpr std::uint8_t kBrainpool512[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D};
constexpr std::uint8_t kEd25519[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01};
constexpr std::uint8_t kCv25519[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x97, 0x55, 0x01, 0x05, 0x01};
constexpr std::uint8_t kEd448[] = {0x2B, 0x65, 0x71};
constexpr std::uint8_t kCv448[] = {0x2B, 0x65, 0x6F};

constexpr std::array<Curve, 10> kCurves{{
    {"nistp256", kP256},
    {"nistp384", kP384},
    {"nistp521", kP521},
    {"brainpoolP256r1", kBrainpool256},
    {"brainpoolP384r1", kBrainpool384},
    {"brainpoolP512r1", kBrainpool512},
    {"ed25519", kEd25519},
    {"cv25519", kCv25519},
    {"ed448", kEd448},
    {"cv448", kCv448},
}};

std::string_view algorithmName(PublicKeyAlgorithm algorithm) {
    switch (algorithm) {
        case PublicKeyAlgorithm::RsaEncryptSign:
            return "RSA";
        case PublicKeyAlgorithm::RsaEncryptOnly:
            return "RSA-E";
        case PublicKeyAlgorithm::RsaSignOnly:
            return "RSA-S";
        case PublicKeyAlgorithm::ElgamalEncryptOnly:
        case PublicKeyAlgorithm::ElgamalEncryptSign:
            return "ElGamal";
        case PublicKeyAlgorithm::Dsa:
            return "DSA";
        case PublicKeyAlgorithm::Ecdh:
            return "ECDH";
        case PublicKeyAlgorithm::Ecdsa:
            return "ECDSA";
        case PublicKeyAlgorithm::EdDsaLegacy:
            return "EdDSA";
        case PublicKeyAlgorithm::X25519:
            return "X25519";
        case PublicKeyAlgorithm::X448:
            return "X448";
        case PublicKeyAlgorithm::Ed25519:
            return "Ed25519";
        case PublicKeyAlgorithm::Ed448:
            return "Ed448";
    }
    return {};
}

// Algorithms whose keys can recover a session key (RFC 9580 §5.1); every other one signs only.
bool canEncrypt(PublicKeyAlgorithm algorithm) {
    switch (algorithm) {
        case PublicKeyAlgorithm::RsaEncryptSign:
        case PublicKeyAlgorithm::RsaEncryptOnly:
        case PublicKeyAlgorithm::ElgamalEncryptOnly:
        case PublicKeyAlgorithm::ElgamalEncryptSign:
        case PublicKeyAlgorithm::Ecdh:
        case PublicKeyAlgorithm::X25519:
        case PublicKeyAlgorithm::X448:
            return true;
        default:
            return false;
    }
}

std::size_t bitCount(const platform::openpgp::Mpi& mpi) {
    if (mpi.empty()) {
        return 0;
    }
    std::size_t bits = 8 * (mpi.size() - 1);
    for (unsigned top = mpi.front(); top != 0; top >>= 1) {
        ++bits;
    }
    return bits;
}

// The size of an RSA, ElGamal or DSA key (the bit count of n or p), the curve of an
// elliptic-curve key of algorithms 18, 19 and 22 (its OID opens the public fields), nothing for
// the algorithms that name their curve themselves.
// Secret keys and public subkeys alike.
template <class Key>
std::string keySize(const Key& key) {
    if (!key.publicMpis.empty()) {
        return std::to_string(bitCount(key.publicMpis.front()));
    }
    const std::vector<std::uint8_t>& oid = key.curveOid;
    if (oid.empty()) {
        return {};
    }
    for (const Curve& curve : kCurves) {
        if (std::ranges::equal(curve.oid, oid)) {
            return std::string(curve.name);
        }
    }
    return "unknown curve";
}

template <class Key>
std::string describeAlgorithm(const Key& key) {
    std::string text(algorithmName(key.algorithm));
    if (text.empty()) {
        text = "algorithm " + std::to_string(platform::openpgp::wireOctet(key.algorithm));
    }
    std::string size = keySize(key);
    return size.empty() ? text : text + " " + size;
}

// "can decrypt", or why not. The key is unlocked with the empty passphrase, as key selection
// does, so a key protected with an empty passphrase counts as usable.
std::string verdict(const SecretKeyPacket& key, const platform::openpgp::Unlocker& unlocker) {
    PublicKeyAlgorithm algorithm = key.algorithm;
    if (algorithmName(algorithm).empty()) {
        return "cannot decrypt: unsupported algorithm";
    }
    if (!canEncrypt(algorithm)) {
        return "cannot decrypt: signing-only";
    }
    if (key.s2k && key.s2k->type == platform::openpgp::S2kType::GnuExtension) {
        return key.s2k->gnuMode == 2 ? "cannot decrypt: stub, the secret key is on a smartcard"
                                     : "cannot decrypt: stub without secret material";
    }
    try {
        if (!unlocker.unlock(key)) {
            return "cannot decrypt: stub without secret material";
        }
    } catch (const platform::Failure& failure) {
        std::string message = failure.message().value_or("");
        if (message == "unknown public key algorithm encountered") {
            return "cannot decrypt: unsupported algorithm";
        }
        if (key.s2kUsage != 0) {
            return "cannot decrypt: passphrase-protected (" + message + ")";
        }
        return "cannot decrypt: " + message;
    }
    return "can decrypt";
}

std::string keyId(std::uint64_t id) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string line(std::string_view role,
                 std::uint64_t id,
                 std::uint8_t version,
                 const std::string& algorithm,
                 const std::string& outcome) {
    return padded(std::string(role), 8) + keyId(id) + "  v" + std::to_string(version) + "  " +
           padded(algorithm, 22) + outcome + "\n";
}

}  // namespace

std::string listKeys(const platform::openpgp::SecretKeyRingCollection& keys, bool* anyDecrypts) {
    platform::openpgp::Unlocker unlocker("");
    std::string text;
    *anyDecrypts = false;
    for (const platform::openpgp::SecretKeyRing& ring : keys) {
        bool primary = true;
        for (const SecretKeyPacket& key : ring.secretKeys()) {
            std::string outcome = verdict(key, unlocker);
            *anyDecrypts = *anyDecrypts || outcome == "can decrypt";
            text += line(primary ? "primary" : "subkey",
                         key.keyId,
                         key.version,
                         describeAlgorithm(key),
                         outcome);
            primary = false;
        }
        for (const platform::openpgp::PublicKeyPacket& key : ring.publicSubkeys()) {
            text += line("subkey",
                         key.keyId,
                         key.version,
                         describeAlgorithm(key),
                         "cannot decrypt: public subkey, no secret part");
        }
    }
    return text;
}

}  // namespace filter
