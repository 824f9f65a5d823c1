#include "filter/key_listing.h"

#include "platform/core/failure.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/public_key_algorithms.h"
#include "platform/wire/vocabulary.h"

#include <cstdio>
#include <optional>
#include <string_view>

using platform::openpgp::SecretKeyPacket;
using platform::wire::PublicKeyAlgorithm;

namespace filter {

namespace {

// GnuPG's names for the curves, which its key listings show too.
std::string_view curveName(platform::wire::Curve curve) {
    using platform::wire::Curve;
    switch (curve) {
        case Curve::NistP256:
            return "nistp256";
        case Curve::NistP384:
            return "nistp384";
        case Curve::NistP521:
            return "nistp521";
        case Curve::BrainpoolP256r1:
            return "brainpoolP256r1";
        case Curve::BrainpoolP384r1:
            return "brainpoolP384r1";
        case Curve::BrainpoolP512r1:
            return "brainpoolP512r1";
        case Curve::Ed25519Legacy:
            return "ed25519";
        case Curve::Curve25519Legacy:
            return "cv25519";
    }
    return "unknown curve";
}

// The algorithm's name in the listing; empty for an algorithm this filter does not know.
std::string_view algorithmName(PublicKeyAlgorithm algorithm) {
    const platform::openpgp::PublicKeyAlgorithmTraits* traits =
        platform::openpgp::traitsOf(algorithm);
    return traits != nullptr ? traits->name : std::string_view();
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
// elliptic-curve key of algorithms 18, 19 and 22, nothing for the algorithms that name their
// curve themselves (X25519, X448, Ed25519, Ed448).
std::string keySize(const platform::openpgp::PublicKeyPacket& key) {
    if (!key.publicMpis.empty()) {
        return std::to_string(bitCount(key.publicMpis.front()));
    }
    if (key.curveOid.empty()) {
        return {};
    }
    std::optional<platform::wire::Curve> curve = platform::wire::curveFromOid(key.curveOid);
    return std::string(curve ? curveName(*curve) : "unknown curve");
}

std::string describeAlgorithm(const platform::openpgp::PublicKeyPacket& key) {
    std::string text(algorithmName(key.algorithm));
    if (text.empty()) {
        text = "algorithm " + std::to_string(platform::wire::wireOctet(key.algorithm));
    }
    std::string size = keySize(key);
    return size.empty() ? text : text + " " + size;
}

// "can decrypt", or why not. The key is unlocked with the empty passphrase, as key selection
// does, so a key protected with an empty passphrase counts as usable.
std::string verdict(const SecretKeyPacket& key, const platform::openpgp::Unlocker& unlocker) {
    PublicKeyAlgorithm algorithm = key.algorithm;
    if (key.unusable) {
        return "cannot decrypt: " + *key.unusable;
    }
    if (algorithmName(algorithm).empty()) {
        return "cannot decrypt: unsupported algorithm";
    }
    if (!platform::openpgp::encryptsSessionKeys(algorithm)) {
        return "cannot decrypt: signing-only";
    }
    if (key.s2k && key.s2k->type == platform::wire::S2kType::GnuExtension) {
        using platform::wire::GnuS2kMode;
        return platform::wire::fromWire<GnuS2kMode>(key.s2k->gnuMode) == GnuS2kMode::DivertToCard
                   ? "cannot decrypt: stub, the secret key is on a smartcard"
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
           padded(algorithm + "  ", 22) + outcome + "\n";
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
