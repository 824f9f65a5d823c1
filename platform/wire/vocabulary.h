// The numbers of the OpenPGP wire format, named once: packet tags, public-key, symmetric,
// AEAD, compression and hash algorithms, S2K specifier types (RFC 4880 §4.3, §9; RFC 9580
// §5, §9, §3.7). Every other file speaks these names; only this header holds the numbers.
//
// The enums are the wire octet itself (underlying type std::uint8_t), so every octet a packet
// carries has a value, known or not: conversion never fails, and the failure texts print the
// decimal ID through wireOctet(). This header depends on nothing of ours: it sits below both the
// crypto layer, which names the algorithms it implements by these types, and the packet layer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::wire {

// RFC 9580 §5, Table 3; tag 20 is the AEAD encrypted data packet of GnuPG 2.3+ and RNP.
enum class PacketTag : std::uint8_t {
    Reserved = 0,
    PublicKeyEncryptedSessionKey = 1,
    Signature = 2,
    SymmetricKeyEncryptedSessionKey = 3,
    OnePassSignature = 4,
    SecretKey = 5,
    PublicKey = 6,
    SecretSubkey = 7,
    CompressedData = 8,
    SymmetricallyEncryptedData = 9,
    Marker = 10,
    LiteralData = 11,
    Trust = 12,
    UserId = 13,
    PublicSubkey = 14,
    UserAttribute = 17,
    SymmetricallyEncryptedIntegrityProtectedData = 18,
    ModificationDetectionCode = 19,
    AeadEncryptedData = 20,
    Padding = 21,
    PrivateFirst = 60,
    GnuPrivate = 61,
    PrivateLast = 63,
};

// RFC 9580 §9.1, Table 18.
enum class PublicKeyAlgorithm : std::uint8_t {
    RsaEncryptSign = 1,
    RsaEncryptOnly = 2,
    RsaSignOnly = 3,
    ElgamalEncryptOnly = 16,
    Dsa = 17,
    Ecdh = 18,
    Ecdsa = 19,
    ElgamalEncryptSign = 20,
    EdDsaLegacy = 22,
    X25519 = 25,
    X448 = 26,
    Ed25519 = 27,
    Ed448 = 28,
};

// RFC 9580 §9.3, Table 21; 6 is DES as GnuPG numbers it (RFC 4880 leaves it reserved).
enum class SymmetricAlgorithm : std::uint8_t {
    Plaintext = 0,
    Idea = 1,
    TripleDes = 2,
    Cast5 = 3,
    Blowfish = 4,
    Safer = 5,
    Des = 6,
    Aes128 = 7,
    Aes192 = 8,
    Aes256 = 9,
    Twofish = 10,
    Camellia128 = 11,
    Camellia192 = 12,
    Camellia256 = 13,
};

// RFC 9580 §9.6, Table 25.
enum class AeadAlgorithm : std::uint8_t {
    Eax = 1,
    Ocb = 2,
    Gcm = 3,
};

// RFC 9580 §9.4, Table 23.
enum class CompressionAlgorithm : std::uint8_t {
    Uncompressed = 0,
    Zip = 1,
    Zlib = 2,
    Bzip2 = 3,
};

// RFC 9580 §9.5, Table 24; 5 to 7 as RFC 2440 numbered them, kept for their micalg names.
enum class HashAlgorithm : std::uint8_t {
    Md5 = 1,
    Sha1 = 2,
    Ripemd160 = 3,
    Md2 = 5,
    Tiger192 = 6,
    Haval5_160 = 7,
    Sha256 = 8,
    Sha384 = 9,
    Sha512 = 10,
    Sha224 = 11,
    Sha3_256 = 12,
    Sha3_512 = 14,
};

// RFC 9580 §3.7.1, Table 1; 101 is GnuPG's private extension for keys whose secret part lives
// elsewhere (a stub, or a smartcard).
enum class S2kType : std::uint8_t {
    Simple = 0,
    Salted = 1,
    IteratedSalted = 3,
    Argon2 = 4,
    GnuExtension = 101,
};

// The mode octet behind "GNU" in an S2K specifier of type 101 (GnuPG's DETAILS).
enum class GnuS2kMode : std::uint8_t {
    NoSecret = 1,      // a stub: the secret part was not exported
    DivertToCard = 2,  // on a smartcard, whose serial number follows
};

// RFC 9580 §3.7.2.1, Table 2: how a secret key's material is protected. Any other non-zero
// octet is the legacy form that names the protection cipher itself.
enum class S2kUsage : std::uint8_t {
    Unprotected = 0,
    Aead = 253,
    Cfb = 254,           // with the SHA-1 hash of the material
    MalleableCfb = 255,  // with its two-octet sum
};

// The elliptic curves of ECDH, ECDSA and legacy EdDSA keys, named on the wire by their ASN.1
// object identifiers (RFC 9580 §9.2, Table 19).
enum class Curve : std::uint8_t {
    NistP256,
    NistP384,
    NistP521,
    BrainpoolP256r1,
    BrainpoolP384r1,
    BrainpoolP512r1,
    Ed25519Legacy,
    Curve25519Legacy,
};

// The curve an OID (its octets, without the length octet) names; none for another OID.
constexpr std::optional<Curve> curveFromOid(std::span<const std::uint8_t> oid) {
    struct Named {
        Curve curve;
        std::size_t length;
        std::array<std::uint8_t, 10> octets;
    };

    constexpr Named kCurves[] = {
        {Curve::NistP256, 8, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}},
        {Curve::NistP384, 5, {0x2B, 0x81, 0x04, 0x00, 0x22}},
        {Curve::NistP521, 5, {0x2B, 0x81, 0x04, 0x00, 0x23}},
        {Curve::BrainpoolP256r1, 9, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}},
        {Curve::BrainpoolP384r1, 9, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B}},
        {Curve::BrainpoolP512r1, 9, {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D}},
        {Curve::Ed25519Legacy, 9, {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01}},
        {Curve::Curve25519Legacy, 10, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x97, 0x55, 0x01, 0x05, 0x01}},
    };
    for (const Named& named : kCurves) {
        if (oid.size() == named.length &&
            std::equal(oid.begin(), oid.end(), named.octets.begin())) {
            return named.curve;
        }
    }
    return std::nullopt;
}

// The one conversion from a wire octet: every octet names a value, known or not.
template <typename Id>
constexpr Id fromWire(std::uint8_t octet) {
    return static_cast<Id>(octet);
}

// The wire octet of a value, for writing a packet and for the decimal ID of a failure text.
template <typename Id>
constexpr std::uint8_t wireOctet(Id id) {
    return static_cast<std::uint8_t>(id);
}

// Tags 60 to 63: private or experimental packets (RFC 9580 §5, Table 3).
constexpr bool isPrivateTag(PacketTag tag) {
    return tag >= PacketTag::PrivateFirst && tag <= PacketTag::PrivateLast;
}

// Algorithms 100 to 110: private or experimental (RFC 9580 §9.1, Table 18).
constexpr bool isPrivateAlgorithm(PublicKeyAlgorithm algorithm) {
    return wireOctet(algorithm) >= 100 && wireOctet(algorithm) <= 110;
}

// The first octet of a packet header (RFC 9580 §4.2): the new format, and the old format
// with its length type (0: one length octet, 1: two, 2: four).
constexpr std::uint8_t newFormatHeaderOctet(PacketTag tag) {
    return static_cast<std::uint8_t>(0xC0 | wireOctet(tag));
}

constexpr std::uint8_t oldFormatHeaderOctet(PacketTag tag, std::uint8_t lengthType) {
    return static_cast<std::uint8_t>(0x80 | wireOctet(tag) << 2 | lengthType);
}

// The octet before the key material a fingerprint hashes (RFC 9580 §5.5.4): 0x99 for version
// 4 (an old-format public key header; two length octets follow), 0x9A for LibrePGP's version
// 5 and 0x9B for version 6 (four length octets follow).
constexpr std::uint8_t fingerprintPrefix(std::uint8_t keyVersion) {
    return keyVersion == 4 ? 0x99 : keyVersion == 5 ? 0x9A : 0x9B;
}

// The name behind "pgp-" in the micalg parameter of multipart/signed (RFC 3156 §5: the hash's
// text name in lower case); none for an algorithm without one.
constexpr std::optional<std::string_view> micalgName(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::Md5:
            return "md5";
        case HashAlgorithm::Sha1:
            return "sha1";
        case HashAlgorithm::Ripemd160:
            return "ripemd160";
        case HashAlgorithm::Md2:
            return "md2";
        case HashAlgorithm::Tiger192:
            return "tiger-192";
        case HashAlgorithm::Haval5_160:
            return "haval-5-160";
        case HashAlgorithm::Sha256:
            return "sha256";
        case HashAlgorithm::Sha384:
            return "sha384";
        case HashAlgorithm::Sha512:
            return "sha512";
        case HashAlgorithm::Sha224:
            return "sha224";
        // RFC 9580 §9.5 names them "SHA3-256" and "SHA3-512"; 13 and 15 upwards have no name.
        case HashAlgorithm::Sha3_256:
            return "sha3-256";
        case HashAlgorithm::Sha3_512:
            return "sha3-512";
        default:
            return std::nullopt;
    }
}

}  // namespace platform::wire
