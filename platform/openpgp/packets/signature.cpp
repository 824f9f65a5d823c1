#include "platform/openpgp/packets/signature.h"

#include "platform/core/failure.h"
#include "platform/openpgp/body_cursor.h"
#include "platform/openpgp/public_key_algorithms.h"

#include <string>

namespace platform::openpgp {

namespace {

bool keyringAlgorithm(PublicKeyAlgorithm algorithm) {
    const PublicKeyAlgorithmTraits* traits = traitsOf(algorithm);
    return traits != nullptr ? traits->signsKeyrings : isPrivateAlgorithm(algorithm);
}

// A v4 subpacket area (§5.2.3.1): each subpacket's length must cover at least its type octet
// and stay inside the area.
void checkSubpacketArea(std::span<const std::uint8_t> area) {
    BodyCursor c(area);
    while (!c.atEnd()) {
        std::size_t first = c.u8();
        std::size_t length = 0;
        if (first < 192) {
            length = first;
        } else if (first < 255) {
            length = ((first - 192) << 8) + c.u8() + 192;
        } else {
            length = c.be32();
        }
        if (length == 0 || length > c.remaining()) {
            fail(FailureKind::OpenPgp, "malformed signature subpacket");
        }
        c.bytes(length);
    }
}

}  // namespace

Signature Signature::parse(std::span<const std::uint8_t> body, SignatureMode mode) {
    Signature s;
    BodyCursor c(body);
    s.version_ = c.u8();
    switch (s.version_) {
        case 2:
        case 3:
            c.u8();  // length of the hashed material, 5
            s.signatureType_ = c.u8();
            c.be32();  // creation time
            c.be64();  // key ID of the signer
            s.publicKeyAlgorithm_ = fromWire<PublicKeyAlgorithm>(c.u8());
            s.hashAlgorithm_ = fromWire<HashAlgorithm>(c.u8());
            break;
        case 4:
        case 5:
            // LibrePGP §5.2.3 lays out its version 5 as version 4: two-octet area lengths.
            s.signatureType_ = c.u8();
            s.publicKeyAlgorithm_ = fromWire<PublicKeyAlgorithm>(c.u8());
            s.hashAlgorithm_ = fromWire<HashAlgorithm>(c.u8());
            checkSubpacketArea(c.bytes(c.be16()));
            checkSubpacketArea(c.bytes(c.be16()));
            break;
        case 6:
            // RFC 9580 §5.2.3: four-octet subpacket area lengths. Read in keyrings, whose RFC
            // 9580 keys carry them, and carried on from a payload like the older versions.
            s.signatureType_ = c.u8();
            s.publicKeyAlgorithm_ = fromWire<PublicKeyAlgorithm>(c.u8());
            s.hashAlgorithm_ = fromWire<HashAlgorithm>(c.u8());
            checkSubpacketArea(c.bytes(c.be32()));
            checkSubpacketArea(c.bytes(c.be32()));
            break;
        default:
            fail(FailureKind::OpenPgp, "unsupported version: " + std::to_string(s.version_));
    }
    if (mode == SignatureMode::Keyring && !keyringAlgorithm(s.publicKeyAlgorithm_)) {
        fail(
            FailureKind::OpenPgp,
            "unknown signature key algorithm: " + std::to_string(wireOctet(s.publicKeyAlgorithm_)));
    }
    c.be16();  // the left 16 bits of the signed hash
    if (s.version_ == 6) {
        c.bytes(c.u8());  // the salt (§5.2.3)
    }
    // The signature values follow unparsed.
    s.body_.assign(body.begin(), body.end());
    return s;
}

std::vector<std::uint8_t> signaturePacketHeader(std::size_t bodyLength) {
    if (bodyLength <= 0xFF) {
        return {oldFormatHeaderOctet(PacketTag::Signature, 0),
                static_cast<std::uint8_t>(bodyLength)};
    }
    if (bodyLength <= 0xFFFF) {
        return {oldFormatHeaderOctet(PacketTag::Signature, 1),
                static_cast<std::uint8_t>(bodyLength >> 8),
                static_cast<std::uint8_t>(bodyLength)};
    }
    if (bodyLength > 0xFFFFFFFF) {
        fail(FailureKind::OpenPgp,
             "signature packet too large: " + std::to_string(bodyLength) + " octets");
    }
    return {oldFormatHeaderOctet(PacketTag::Signature, 2),
            static_cast<std::uint8_t>(bodyLength >> 24),
            static_cast<std::uint8_t>(bodyLength >> 16),
            static_cast<std::uint8_t>(bodyLength >> 8),
            static_cast<std::uint8_t>(bodyLength)};
}

std::vector<std::uint8_t> Signature::encoded() const {
    std::vector<std::uint8_t> out = signaturePacketHeader(body_.size());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

void Signature::writePacket(io::OutputStream& out) const {
    std::vector<std::uint8_t> header = signaturePacketHeader(body_.size());
    out.write(header);
    out.write(body_);
}

}  // namespace platform::openpgp
