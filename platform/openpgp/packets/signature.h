// Signature packets (RFC 9580 §5.2): versions 2 and 3 (§5.2.2), 4 and 6 (§5.2.3: version 6
// with four-octet area lengths and a salt), and 5 as LibrePGP lays it out (as version 4). A
// signature keeps its body octets exactly as read, so that it can be written again as a packet
// without touching the signed octets; the fields a caller needs are read from each version's
// layout.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/wire_names.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::openpgp {

enum class SignatureMode : std::uint8_t {
    // Inside a keyring: only the public-key algorithms a key signature may use.
    Keyring,
    // Inside a message payload: signatures are carried on, not judged, so any public-key
    // algorithm (EdDSA among them) is accepted.
    Payload,
};

// The largest signature packet body a payload may carry: a signature is a few hundred octets
// (a few kilobytes with a post-quantum algorithm or many notations).
inline constexpr std::size_t kMaxSignatureBody = std::size_t{1} << 20;

class Signature {
  public:
    // Parses a signature packet body. Throws "unsupported version: N" for a version other
    // than 2 to 6; in keyring mode "unknown signature key
    // algorithm: N" for an algorithm other than RSA (1, 3), ElGamal (16, 20), DSA (17), ECDSA
    // (19), EdDSA (22, 27, 28) or 100..110; "truncated
    // packet body" and "malformed signature subpacket" for a body that does not hold its
    // fixed fields or whose subpacket areas do not add up.
    static Signature parse(std::span<const std::uint8_t> body, SignatureMode mode);

    std::uint8_t version() const { return version_; }

    std::uint8_t signatureType() const { return signatureType_; }

    PublicKeyAlgorithm publicKeyAlgorithm() const { return publicKeyAlgorithm_; }

    // The hash algorithm (§9.4).
    HashAlgorithm hashAlgorithm() const { return hashAlgorithm_; }

    // The body octets as read.
    std::span<const std::uint8_t> body() const { return body_; }

    // The signature packet: an old-format header for tag 2 (0x88 and a one-octet length up to
    // 255, 0x89 and two octets up to 65535, otherwise 0x8A and four octets), then the body.
    std::vector<std::uint8_t> encoded() const;
    void writePacket(io::OutputStream& out) const;

  private:
    Signature() = default;

    std::uint8_t version_ = 0;
    std::uint8_t signatureType_ = 0;
    PublicKeyAlgorithm publicKeyAlgorithm_ = fromWire<PublicKeyAlgorithm>(0);
    HashAlgorithm hashAlgorithm_ = fromWire<HashAlgorithm>(0);
    std::vector<std::uint8_t> body_;
};

// The old-format tag-2 header for a body of `bodyLength` octets (2, 3 or 5 octets). Throws
// "signature packet too large: N octets" for a body longer than four octets can give.
std::vector<std::uint8_t> signaturePacketHeader(std::size_t bodyLength);

}  // namespace platform::openpgp
