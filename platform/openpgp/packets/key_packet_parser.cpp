#include "platform/openpgp/packets/key_packet_parser.h"

#include "platform/crypto/hash.h"
#include "platform/failure.h"
#include "platform/openpgp/body_cursor.h"

#include <string>

namespace platform::openpgp {

namespace {

struct PublicPart {
    std::uint8_t version = 0;
    std::uint32_t creationTime = 0;
    std::uint16_t validDays = 0;
    std::uint8_t algorithm = 0;
    std::vector<Mpi> mpis;
    std::vector<std::uint8_t> raw;
    std::uint64_t keyId = 0;
};

std::uint64_t low64(std::span<const std::uint8_t> octets) {
    std::uint64_t v = 0;
    std::size_t from = octets.size() > 8 ? octets.size() - 8 : 0;
    for (std::size_t i = from; i < octets.size(); ++i) {
        v = (v << 8) | octets[i];
    }
    return v;
}

void readMpis(BodyCursor& c, int count, std::vector<Mpi>& out) {
    for (int i = 0; i < count; ++i) {
        out.push_back(c.mpi());
    }
}

// The public fields, from the start of the body; leaves the cursor behind them.
PublicPart readPublicPart(BodyCursor& c, std::span<const std::uint8_t> body) {
    PublicPart p;
    p.version = c.u8();
    if (p.version < 2 || p.version > 4) {
        fail(FailureKind::OpenPgp, "unsupported key version: " + std::to_string(p.version));
    }
    p.creationTime = c.be32();
    if (p.version != 4) {
        p.validDays = c.be16();
    }
    p.algorithm = c.u8();
    std::size_t fieldsStart = c.position();
    switch (p.algorithm) {
        case 1:
        case 2:
        case 3:
            readMpis(c, 2, p.mpis);
            break;
        case 16:
        case 20:
            readMpis(c, 3, p.mpis);
            break;
        case 17:
            readMpis(c, 4, p.mpis);
            break;
        case 18:
        case 19: {
            // Curve OID, public point, and for ECDH the KDF parameters (RFC 6637 §9): exact,
            // so that the secret part after them is found.
            c.bytes(c.u8());
            c.skipMpi();
            if (p.algorithm == 18) {
                c.bytes(c.u8());
            }
            auto fields = body.subspan(fieldsStart, c.position() - fieldsStart);
            p.raw.assign(fields.begin(), fields.end());
            break;
        }
        default:
            fail(FailureKind::OpenPgp, "unknown PGP public key algorithm encountered");
    }
    if (p.version == 4) {
        auto publicBody = body.first(c.position());
        std::vector<std::uint8_t> hashed;
        hashed.reserve(publicBody.size() + 3);
        hashed.push_back(0x99);
        hashed.push_back(static_cast<std::uint8_t>(publicBody.size() >> 8));
        hashed.push_back(static_cast<std::uint8_t>(publicBody.size()));
        hashed.insert(hashed.end(), publicBody.begin(), publicBody.end());
        p.keyId = low64(crypto::sha1(hashed));
    } else if (!p.mpis.empty()) {
        p.keyId = low64(p.mpis[0]);
    }
    return p;
}

std::size_t blockSize(std::uint8_t cipher) {
    if (cipher >= 1 && cipher <= 6) {
        return 8;
    }
    if (cipher >= 7 && cipher <= 10) {
        return 16;
    }
    return 0;
}

// The fields a public and a secret key packet share.
template <class KeyPacket>
void takePublicPart(std::uint8_t tag, PublicPart& part, KeyPacket& key) {
    key.tag = tag;
    key.version = part.version;
    key.creationTime = part.creationTime;
    key.validDays = part.validDays;
    key.algorithm = part.algorithm;
    key.publicMpis = std::move(part.mpis);
    key.publicRaw = std::move(part.raw);
    key.keyId = part.keyId;
}

}  // namespace

PublicKeyPacket parsePublicKeyPacket(std::uint8_t tag, std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    PublicPart p = readPublicPart(c, body);
    PublicKeyPacket k;
    takePublicPart(tag, p, k);
    return k;
}

SecretKeyPacket parseSecretKeyPacket(std::uint8_t tag, std::span<const std::uint8_t> body) {
    BodyCursor c(body);
    PublicPart p = readPublicPart(c, body);
    SecretKeyPacket k;
    takePublicPart(tag, p, k);
    k.s2kUsage = c.u8();
    bool hasIv = true;
    if (k.s2kUsage == 254 || k.s2kUsage == 255) {
        k.symmetricAlgorithm = c.u8();
        S2kSpecifier s2k;
        s2k.type = c.u8();
        switch (s2k.type) {
            case 0:
                s2k.hashAlgorithm = c.u8();
                break;
            case 1:
            case 3: {
                s2k.hashAlgorithm = c.u8();
                auto salt = c.bytes(8);
                std::copy(salt.begin(), salt.end(), s2k.salt.begin());
                if (s2k.type == 3) {
                    s2k.count = c.u8();
                }
                break;
            }
            case 101: {
                s2k.hashAlgorithm = c.u8();
                c.bytes(3);  // "GNU"
                s2k.gnuMode = c.u8();
                if (s2k.gnuMode == 2) {
                    c.bytes(c.u8());  // the card's serial number
                }
                hasIv = false;
                break;
            }
            default:
                // Unknown layout: unlocking reports the type; what follows stays as material.
                hasIv = false;
                break;
        }
        k.s2k = s2k;
    } else if (k.s2kUsage != 0) {
        k.symmetricAlgorithm = k.s2kUsage;
    } else {
        hasIv = false;
    }
    if (hasIv) {
        auto iv = c.bytes(blockSize(k.symmetricAlgorithm));
        k.iv.assign(iv.begin(), iv.end());
    }
    k.secretMaterial = crypto::SecretBytes(c.rest());
    return k;
}

}  // namespace platform::openpgp
