#include "platform/openpgp/packets/key_packet_parser.h"

#include "platform/core/failure.h"
#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/openpgp/body_cursor.h"
#include "platform/openpgp/public_key_algorithms.h"

#include <string>

namespace platform::openpgp {

namespace {

std::uint64_t bigEndian64(std::span<const std::uint8_t> octets) {
    std::uint64_t v = 0;
    for (std::uint8_t octet : octets) {
        v = (v << 8) | octet;
    }
    return v;
}

std::uint64_t low64(std::span<const std::uint8_t> octets) {
    return bigEndian64(octets.size() > 8 ? octets.last(8) : octets);
}

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> octets) {
    return {octets.begin(), octets.end()};
}

void readMpis(BodyCursor& c, int count, std::vector<Mpi>& out) {
    for (int i = 0; i < count; ++i) {
        out.push_back(c.mpi());
    }
}

void readCurveFields(BodyCursor& c, PublicKeyPacket& key) {
    key.curveOid = copyOf(c.bytes(c.u8()));
    key.point = c.mpi();
}

// The algorithm-specific public fields (§5.5.5); false for an algorithm this reader does not
// know, whose fields are left unread.
bool readPublicFields(BodyCursor& c, PublicKeyPacket& key) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(key.algorithm);
    if (traits == nullptr) {
        return false;
    }
    switch (traits->keyFields) {
        case KeyFields::Rsa:
            readMpis(c, 2, key.publicMpis);
            break;
        case KeyFields::Elgamal:
            readMpis(c, 3, key.publicMpis);
            break;
        case KeyFields::Dsa:
            readMpis(c, 4, key.publicMpis);
            break;
        case KeyFields::Ecdh: {
            readCurveFields(c, key);
            // RFC 9580 §11.5: a length, the reserved octet 1, the hash and the wrap cipher.
            std::span<const std::uint8_t> kdf = c.bytes(c.u8());
            if (kdf.size() >= 3) {
                key.kdf =
                    EcdhKdf{fromWire<HashAlgorithm>(kdf[1]), fromWire<SymmetricAlgorithm>(kdf[2])};
            }
            break;
        }
        case KeyFields::Curve:
            readCurveFields(c, key);
            break;
        case KeyFields::Native:
            key.point = copyOf(c.bytes(traits->nativeLength));
            break;
    }
    return true;
}

std::string unsupportedAlgorithm(PublicKeyAlgorithm algorithm) {
    return "unsupported public-key algorithm: " + std::to_string(wireOctet(algorithm));
}

std::vector<std::uint8_t> digestOf(crypto::HashAlgorithm algorithm,
                                   std::uint8_t prefix,
                                   std::size_t lengthOctets,
                                   std::span<const std::uint8_t> body) {
    crypto::Hasher hasher(algorithm);
    std::vector<std::uint8_t> head{prefix};
    for (std::size_t i = lengthOctets; i-- > 0;) {
        head.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    }
    hasher.update(head);
    hasher.update(body);
    return copyOf(hasher.digest());
}

// Versions 2 to 4: the fields follow the algorithm octet directly.
void readPublicPartV4(BodyCursor& c, std::span<const std::uint8_t> body, PublicKeyPacket& key) {
    key.creationTime = c.be32();
    if (key.version != 4) {
        key.validDays = c.be16();
    }
    key.algorithm = fromWire<PublicKeyAlgorithm>(c.u8());
    if (!readPublicFields(c, key)) {
        // The end of the public body is unknown, and with it the fingerprint.
        key.unusable = unsupportedAlgorithm(key.algorithm);
        return;
    }
    if (key.version == 4) {
        key.fingerprint = digestOf(
            crypto::HashAlgorithm::Sha1, fingerprintPrefix(4), 2, body.first(c.position()));
        key.keyId = low64(key.fingerprint);
    } else if (!key.publicMpis.empty()) {
        key.keyId = low64(key.publicMpis[0]);
    }
}

// Versions 5 and 6: the key material carries a four-octet length.
void readPublicPartV6(BodyCursor& c, std::span<const std::uint8_t> body, PublicKeyPacket& key) {
    key.creationTime = c.be32();
    key.algorithm = fromWire<PublicKeyAlgorithm>(c.u8());
    std::span<const std::uint8_t> material = c.bytes(c.be32());
    key.fingerprint = digestOf(
        crypto::HashAlgorithm::Sha256, fingerprintPrefix(key.version), 4, body.first(c.position()));
    key.keyId = bigEndian64(std::span(key.fingerprint).first(8));
    if (key.version == 5) {
        key.unusable = "unsupported key version: 5";
        return;
    }
    BodyCursor fields(material);
    if (!readPublicFields(fields, key)) {
        key.unusable = unsupportedAlgorithm(key.algorithm);
    }
}

// The public fields, from the start of the body; leaves the cursor behind them.
void readPublicPart(BodyCursor& c,
                    std::span<const std::uint8_t> body,
                    PacketTag tag,
                    PublicKeyPacket& key) {
    key.tag = tag;
    key.version = c.u8();
    switch (key.version) {
        case 2:
        case 3:
        case 4:
            readPublicPartV4(c, body, key);
            break;
        case 5:
        case 6:
            readPublicPartV6(c, body, key);
            break;
        default:
            key.unusable = "unsupported key version: " + std::to_string(key.version);
            break;
    }
}

// The S2K specifier (§3.7.1); false when its type leaves no IV behind it (GnuPG's 101, whose
// secret part lives elsewhere, and a type this reader does not know, whose layout is unknown).
bool readS2k(BodyCursor& c, S2kSpecifier& s2k) {
    s2k.type = fromWire<S2kType>(c.u8());
    switch (s2k.type) {
        case S2kType::Simple:
            s2k.hashAlgorithm = fromWire<HashAlgorithm>(c.u8());
            return true;
        case S2kType::Salted:
        case S2kType::IteratedSalted: {
            s2k.hashAlgorithm = fromWire<HashAlgorithm>(c.u8());
            auto salt = c.bytes(8);
            std::copy(salt.begin(), salt.end(), s2k.salt.begin());
            if (s2k.type == S2kType::IteratedSalted) {
                s2k.count = c.u8();
            }
            return true;
        }
        case S2kType::GnuExtension:
            s2k.hashAlgorithm = fromWire<HashAlgorithm>(c.u8());
            c.bytes(3);  // "GNU"
            s2k.gnuMode = c.u8();
            if (fromWire<GnuS2kMode>(s2k.gnuMode) == GnuS2kMode::DivertToCard) {
                c.bytes(c.u8());  // the card's serial number
            }
            return false;
        default:
            // Unknown layout: unlocking reports the type; what follows stays as material.
            return false;
    }
}

// Versions 2 to 4 (§5.5.3): the protection fields follow the usage octet, their lengths implied.
void readProtectionV4(BodyCursor& c, SecretKeyPacket& k) {
    bool hasIv = k.s2kUsage != wireOctet(S2kUsage::Unprotected);
    if (withS2kSpecifier(k.s2kUsage)) {
        k.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(c.u8());
        S2kSpecifier s2k;
        hasIv = readS2k(c, s2k);
        k.s2k = s2k;
    } else if (k.s2kUsage != wireOctet(S2kUsage::Unprotected)) {
        k.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(k.s2kUsage);
    }
    if (hasIv) {
        k.iv = copyOf(c.bytes(crypto::cipherBlockSize(k.symmetricAlgorithm)));
    }
}

// Version 6 (§5.5.3): a count of the protection fields' octets, and one of the specifier's, so
// that the IV is what the fields leave.
void readProtectionV6(BodyCursor& c, SecretKeyPacket& k) {
    if (k.s2kUsage == wireOctet(S2kUsage::Unprotected)) {
        return;
    }
    BodyCursor fields(c.bytes(c.u8()));
    if (withS2kSpecifier(k.s2kUsage)) {
        k.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(fields.u8());
        S2kSpecifier s2k;
        if (k.s2kUsage == wireOctet(S2kUsage::Cfb)) {
            BodyCursor specifier(fields.bytes(fields.u8()));
            readS2k(specifier, s2k);
        } else {
            readS2k(fields, s2k);
        }
        k.s2k = s2k;
    } else {
        k.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(k.s2kUsage);
    }
    k.iv = copyOf(fields.rest());
}

}  // namespace

PublicKeyPacket parsePublicKeyPacket(PacketTag tag, std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    PublicKeyPacket k;
    readPublicPart(c, body, tag, k);
    return k;
}

SecretKeyPacket parseSecretKeyPacket(PacketTag tag, std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    SecretKeyPacket k;
    readPublicPart(c, body, tag, k);
    if (k.unusable) {
        return k;
    }
    k.s2kUsage = c.u8();
    if (k.version == 6) {
        readProtectionV6(c, k);
    } else {
        readProtectionV4(c, k);
    }
    k.secretMaterial = crypto::SecretBytes(c.rest());
    return k;
}

}  // namespace platform::openpgp
