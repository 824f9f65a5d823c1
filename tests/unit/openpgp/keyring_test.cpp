#include "platform/openpgp/keyring.h"

#include "platform/core/failure.h"
#include "platform/crypto/hash.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/object_reader.h"
#include "platform/openpgp/packets/key_packet_parser.h"
#include "support/packet_builder.h"
#include "unit/openpgp/packet_test_streams.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::Failure;
using platform::openpgp::PacketTag;
using platform::openpgp::PublicKeyAlgorithm;
using platform::openpgp::SecretKeyPacket;
using platform::openpgp::SecretKeyRingCollection;
using platform::openpgp::wireOctet;
using test::Bytes;
using test::concat;
using test::Framing;
using test::packet;

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path kData = fs::path(MAILUNSEAL_SOURCE_DIR) / "tests" / "data";

SecretKeyRingCollection load(const Bytes& octets, std::size_t perRead = 100000) {
    test::TrickleInput in(octets, perRead);
    return SecretKeyRingCollection::read(in);
}

std::string loadFailure(const Bytes& octets) {
    try {
        load(octets);
        return "";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::OpenPgp);
        return f.message().value_or("");
    }
}

std::string hexId(std::uint64_t id) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = kHex[id & 15];
        id >>= 4;
    }
    return s;
}

// What GnuPG listed for the fixture: "sec 19 AA5D33E1E964EB2B" lines.
TEST(Keyring, KeyIdsMatchGnuPG) {
    std::ifstream listing(kData / "keyrings" / "ecc-rsa.keyids");
    ASSERT_TRUE(listing);
    std::vector<std::vector<std::string>> expected;  // per ring: "algorithm id" per key
    std::string type, algorithm, id;
    while (listing >> type >> algorithm >> id) {
        if (type == "sec") {
            expected.emplace_back();
        }
        ASSERT_FALSE(expected.empty());
        expected.back().push_back(algorithm + " " + id);
    }
    ASSERT_EQ(expected.size(), 2u);
    for (std::size_t perRead : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
        SecretKeyRingCollection rings =
            load(fileBytes(kData / "keyrings" / "ecc-rsa.gpg"), perRead);
        std::vector<std::vector<std::string>> got;
        for (const auto& ring : rings) {
            got.emplace_back();
            for (const SecretKeyPacket& k : ring.secretKeys()) {
                got.back().push_back(std::to_string(wireOctet(k.algorithm)) + " " + hexId(k.keyId));
                EXPECT_EQ(k.s2kUsage, 0);
                EXPECT_FALSE(k.secretMaterial.empty());
            }
            EXPECT_EQ(ring.findSecretKey(ring.keyId()), &ring.primaryKey());
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(Keyring, ReadsTheFieldsOfTheSecretParts) {
    SecretKeyRingCollection ecc = load(fileBytes(kData / "keyrings" / "ecc-rsa.gpg"));
    const SecretKeyPacket& ecdsa = ecc.rings()[0].primaryKey();
    EXPECT_TRUE(ecdsa.publicMpis.empty());
    // The P-256 OID, then the uncompressed point.
    EXPECT_EQ(ecdsa.curveOid, (Bytes{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}));
    ASSERT_EQ(ecdsa.point.size(), 65u);
    EXPECT_EQ(ecdsa.point[0], 0x04);
    const SecretKeyPacket& rsa = ecc.rings()[1].primaryKey();
    ASSERT_EQ(rsa.publicMpis.size(), 2u);
    EXPECT_EQ(rsa.publicMpis[0].size(), 128u);

    SecretKeyRingCollection stub = load(fileBytes(kData / "keyrings" / "stub-primary.gpg"));
    ASSERT_EQ(stub.size(), 1u);
    const auto& keys = stub.rings()[0].secretKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].s2kUsage, 255);
    ASSERT_TRUE(keys[0].s2k);
    EXPECT_EQ(keys[0].s2k->type, platform::openpgp::S2kType::GnuExtension);
    EXPECT_EQ(keys[0].s2k->gnuMode, 1);
    EXPECT_TRUE(keys[0].iv.empty());
    EXPECT_TRUE(keys[0].secretMaterial.empty());
    EXPECT_FALSE(keys[1].secretMaterial.empty());

    SecretKeyRingCollection prot = load(fileBytes(kData / "keyrings" / "protected-rsa.gpg"));
    ASSERT_EQ(prot.size(), 2u);
    for (const SecretKeyPacket& k : prot.rings()[0].secretKeys()) {
        EXPECT_EQ(k.s2kUsage, 254);
        EXPECT_EQ(k.symmetricAlgorithm, platform::openpgp::SymmetricAlgorithm::Aes128);
        ASSERT_TRUE(k.s2k);
        EXPECT_EQ(k.s2k->type, platform::openpgp::S2kType::IteratedSalted);
        EXPECT_EQ(k.s2k->hashAlgorithm, platform::openpgp::HashAlgorithm::Sha1);
        EXPECT_EQ(k.iv.size(), 16u);
    }
}

// The sample v6 key of RFC 9580 Appendix A.4 (transcribed by tests/data/producers/
// make-rfc9580.sh): its fingerprints as §A.3 and §A.4 print them, the key IDs their first 64 bits.
TEST(Keyring, Rfc9580SampleKeyFingerprints) {
    SecretKeyRingCollection rings =
        load(fileBytes(kData / "producers" / "keyrings" / "rfc9580-v6.gpg"));
    ASSERT_EQ(rings.size(), 1u);
    const auto& keys = rings.rings()[0].secretKeys();
    ASSERT_EQ(keys.size(), 2u);
    auto hex = [](const Bytes& octets) {
        std::string out;
        for (std::uint8_t octet : octets) {
            out += "0123456789ABCDEF"[octet >> 4];
            out += "0123456789ABCDEF"[octet & 15];
        }
        return out;
    };
    EXPECT_EQ(keys[0].algorithm, PublicKeyAlgorithm::Ed25519);
    EXPECT_EQ(hex(keys[0].fingerprint),
              "CB186C4F0609A697E4D52DFA6C722B0C1F1E27C18A56708F6525EC27BAD9ACC9");
    EXPECT_EQ(hexId(keys[0].keyId), "CB186C4F0609A697");
    EXPECT_EQ(keys[1].algorithm, PublicKeyAlgorithm::X25519);
    EXPECT_EQ(hex(keys[1].fingerprint),
              "12C83F1E706F6308FE151A417743A1F033790E93E9978488D1DB378DA9930885");
    EXPECT_EQ(hexId(keys[1].keyId), "12C83F1E706F6308");
    EXPECT_EQ(keys[1].secretMaterial.size(), 32u);  // unprotected v6: no checksum
}

TEST(Keyring, FixtureOutcomes) {
    struct Case {
        const char* file;
        std::size_t rings;
        const char* failure;
    };

    const Case cases[] = {
        {"keyrings/empty.gpg", 0, ""},
        {"keyrings/rsa-dsa.gpg", 2, ""},
        {"keyrings/ed25519.gpg", 1, ""},
        {"keyrings/armored.asc", 0, "invalid header encountered"},
        {"keys/public.gpg", 0, "secret key ring expected, found public key ring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes octets = fileBytes(kData / c.file);
        ASSERT_EQ(loadFailure(octets), c.failure);
        if (*c.failure == '\0') {
            EXPECT_EQ(load(octets).size(), c.rings);
        }
    }
}

Bytes secretKey(std::uint8_t seed, std::uint8_t tag = 5) {
    return packet(tag, test::unprotectedRsaSecretKeyBody(seed), Framing::Old2);
}

Bytes signature(std::uint8_t algorithm) {
    return test::signaturePacket(test::signatureV4Body(0x13, algorithm, 8, {}, {}, {}));
}

TEST(Keyring, RingGrammarFailures) {
    const Bytes userId = packet(13, test::bytes("A"), Framing::Old1);
    Bytes cutKey = secretKey(1);
    cutKey.pop_back();

    struct Case {
        const char* name;
        Bytes octets;
        const char* failure;
    };

    const Case cases[] = {
        {"user ID at the top", userId, "unknown object in stream: 13"},
        {"trust at the top", packet(12, {0}), "unknown object in stream: 12"},
        {"secret subkey at the top", secretKey(1, 7), "unknown object in stream: 7"},
        {"user ID after a ring's subkeys",
         concat({secretKey(1), secretKey(2, 7), userId}),
         "unknown object in stream: 13"},
        {"marker", test::markerPacket(), "secret key ring expected, found marker"},
        {"literal", test::literalPacket({}), "secret key ring expected, found literal data"},
        {"signature", signature(1), "secret key ring expected, found signature group"},
        {"public subkey",
         packet(14, test::publicKeyV4Body(1, concat({test::mpi({5}), test::mpi({3})}))),
         "secret key ring expected, found public subkey"},
        {"compressed",
         test::compressedPacket(0, {}),
         "secret key ring expected, found compressed data"},
        {"session keys",
         concat({packet(3, {4}), packet(18, {1})}),
         "secret key ring expected, found encrypted data list"},
        {"ECDH signature in a ring",
         concat({secretKey(1), userId, signature(18)}),
         "unknown signature key algorithm: 18"},
        {"version 7 signature in a ring",
         concat({secretKey(1), userId, test::signaturePacket({7, 0, 1, 8})}),
         "unsupported version: 7"},
        {"version 6 signature with its salt cut",
         concat({secretKey(1),
                 userId,
                 test::signaturePacket({6, 0x13, 27, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 16})}),
         "truncated packet body"},
        {"EdDSA subkey cut short",
         concat({secretKey(1), packet(7, test::publicKeyV4Body(22, {}))}),
         "truncated packet body"},
        {"header without its top bit", {0x05, 0x00}, "invalid header encountered"},
        {"cut short", cutKey, "premature end of packet body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailure(c.octets), c.failure);
    }
}

// A key this reader cannot use (another version, an unknown algorithm) stays in its ring and
// spoils nothing for the keys beside it; keyring signatures of versions 5 and 6 are read.
TEST(Keyring, UnusableKeysAreHeld) {
    const Bytes userId = packet(13, test::bytes("A"), Framing::Old1);
    const Bytes v6Signature = test::signaturePacket(concat(
        {{6, 0x13, 27, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 16}, Bytes(16, 9), Bytes(64, 1)}));
    const Bytes v5Signature = test::signaturePacket(
        concat({{5, 0x18, 22, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}, Bytes(64, 1)}));
    const Bytes unknownV4 = packet(7, concat({test::publicKeyV4Body(35, Bytes(40, 3)), {0}}));
    const Bytes v5Subkey = packet(7, concat({{5, 0, 0, 0, 0, 25, 0, 0, 0, 32}, Bytes(32, 4), {0}}));
    const Bytes v7Subkey = packet(7, {7, 1, 2, 3});
    Bytes file = concat({secretKey(1),
                         userId,
                         v6Signature,
                         unknownV4,
                         v5Signature,
                         v5Subkey,
                         v7Subkey,
                         secretKey(2, 7)});
    SecretKeyRingCollection rings = load(file);
    ASSERT_EQ(rings.size(), 1u);
    const auto& keys = rings.rings()[0].secretKeys();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_FALSE(keys[0].unusable);
    EXPECT_EQ(keys[1].unusable.value_or(""), "unsupported public-key algorithm: 35");
    EXPECT_EQ(keys[2].unusable.value_or(""), "unsupported key version: 5");
    EXPECT_NE(keys[2].keyId, 0u);
    EXPECT_EQ(keys[3].unusable.value_or(""), "unsupported key version: 7");
    EXPECT_FALSE(keys[4].unusable);
    EXPECT_EQ(rings.rings()[0].findSecretKey(keys[2].keyId), &keys[2]);
    EXPECT_EQ(rings.rings()[0].findSecretKey(keys[4].fingerprint), &keys[4]);
}

// Rings whose primary key has no identity (an unknown algorithm in a v4 key) never replace
// each other: the usable subkey of the first survives the second.
TEST(Keyring, RingsOfUnidentifiedPrimariesStandSideBySide) {
    const Bytes userId = packet(13, test::bytes("A"), Framing::Old1);
    const Bytes unknownPrimary = packet(5, concat({test::publicKeyV4Body(35, Bytes(40, 3)), {0}}));
    Bytes file = concat({unknownPrimary, userId, secretKey(2, 7), unknownPrimary, userId});
    SecretKeyRingCollection rings = load(file);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings.rings()[0].keyId(), 0u);
    ASSERT_EQ(rings.rings()[0].secretKeys().size(), 2u);
    EXPECT_FALSE(rings.rings()[0].secretKeys()[1].unusable);
    EXPECT_EQ(rings.findRing(0), nullptr);
}

TEST(Keyring, LaterRingReplacesEarlierInPlace) {
    const Bytes userId = packet(13, test::bytes("A"), Framing::Old1);
    const Bytes publicSubkey =
        packet(14, test::publicKeyV4Body(1, concat({test::mpi({5}), test::mpi({3})})));
    Bytes file = concat({secretKey(1),
                         userId,
                         secretKey(2),
                         userId,
                         publicSubkey,
                         secretKey(3, 7),
                         secretKey(1),
                         userId,
                         secretKey(4, 7),
                         secretKey(5, 7)});
    SecretKeyRingCollection rings = load(file);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings.rings()[0].secretKeys().size(), 3u);  // the later ring of key 1, first place
    EXPECT_EQ(rings.rings()[1].secretKeys().size(), 2u);
    EXPECT_EQ(rings.rings()[1].publicSubkeys().size(), 1u);
    std::uint64_t publicId = rings.rings()[1].publicSubkeys()[0].keyId;
    EXPECT_EQ(rings.rings()[1].findSecretKey(publicId), nullptr);
    EXPECT_EQ(rings.findRing(rings.rings()[1].keyId()), &rings.rings()[1]);
    EXPECT_EQ(rings.findRing(publicId), nullptr);
    const auto& keys = rings.rings()[0].secretKeys();
    EXPECT_EQ(rings.rings()[0].findSecretKey(keys[2].keyId), &keys[2]);
}

// Protection layouts of §5.5.3 and GnuPG's S2K 101.
TEST(SecretKeyPacket, ParsesEveryProtectionLayout) {
    const Bytes pub = test::publicKeyV4Body(1, concat({test::mpi({0xC5, 1, 2}), test::mpi({3})}));
    const Bytes salt(8, 0x5A);

    struct Case {
        const char* name;
        Bytes secret;  // after the public part
        int usage, cipher, s2kType, hash, gnuMode;
        std::size_t ivSize, materialSize;
        const char* failure;
    };

    const Case cases[] = {
        {"unprotected", {0, 0xAA, 0xBB}, 0, 0, -1, 0, 0, 0, 2, nullptr},
        {"254, iterated and salted, AES",
         concat({{254, 7, 3, 2}, salt, {0x60}, Bytes(16, 1), {9, 9, 9}}),
         254,
         7,
         3,
         2,
         0,
         16,
         3,
         nullptr},
        {"255, salted, CAST5",
         concat({{255, 3, 1, 8}, salt, Bytes(8, 1), {9}}),
         255,
         3,
         1,
         8,
         0,
         8,
         1,
         nullptr},
        {"255, simple, Twofish",
         concat({{255, 10, 0, 1}, Bytes(16, 1), {9}}),
         255,
         10,
         0,
         1,
         0,
         16,
         1,
         nullptr},
        {"cipher in the usage octet",
         concat({{3}, Bytes(8, 1), {9, 9}}),
         3,
         3,
         -1,
         0,
         0,
         8,
         2,
         nullptr},
        {"GNU dummy", {255, 0, 101, 0, 'G', 'N', 'U', 1}, 255, 0, 101, 0, 1, 0, 0, nullptr},
        {"GNU card with serial",
         {254, 7, 101, 2, 'G', 'N', 'U', 2, 3, 0xD2, 0x76, 0x00},
         254,
         7,
         101,
         2,
         2,
         0,
         0,
         nullptr},
        {"unknown S2K type keeps the rest",
         {254, 7, 2, 0xAB, 0xCD},
         254,
         7,
         2,
         0,
         0,
         0,
         2,
         nullptr},
        {"unknown cipher keeps the rest",
         concat({{254, 99, 3, 2}, salt, {0x60}, {1, 2, 3}}),
         254,
         99,
         3,
         2,
         0,
         0,
         3,
         nullptr},
        {"IV cut short",
         concat({{254, 7, 3, 2}, salt, {0x60}, Bytes(15, 1)}),
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         "truncated packet body"},
        {"usage octet missing", {}, 0, 0, 0, 0, 0, 0, 0, "truncated packet body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = concat({pub, c.secret});
        try {
            SecretKeyPacket k =
                platform::openpgp::parseSecretKeyPacket(PacketTag::SecretSubkey, body);
            ASSERT_EQ(c.failure, nullptr);
            EXPECT_EQ(k.tag, PacketTag::SecretSubkey);
            EXPECT_EQ(k.version, 4);
            EXPECT_EQ(k.s2kUsage, c.usage);
            EXPECT_EQ(wireOctet(k.symmetricAlgorithm), c.cipher);
            EXPECT_EQ(k.s2k.has_value(), c.s2kType >= 0);
            if (k.s2k) {
                EXPECT_EQ(wireOctet(k.s2k->type), c.s2kType);
                EXPECT_EQ(wireOctet(k.s2k->hashAlgorithm), c.hash);
                EXPECT_EQ(k.s2k->gnuMode, c.gnuMode);
                if (c.s2kType == 1 || c.s2kType == 3) {
                    EXPECT_EQ(Bytes(k.s2k->salt.begin(), k.s2k->salt.end()), salt);
                }
            }
            EXPECT_EQ(k.iv.size(), c.ivSize);
            EXPECT_EQ(k.secretMaterial.size(), c.materialSize);
        } catch (const Failure& f) {
            ASSERT_NE(c.failure, nullptr) << f.what();
            EXPECT_EQ(f.message().value_or(""), c.failure);
        }
    }
}

TEST(SecretKeyPacket, PublicPartsAndKeyIds) {
    // v3 RSA: the key ID is the low 64 bits of n.
    Bytes n = {0xF1, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    Bytes v3 = concat({{3, 0, 0, 0, 1, 0, 30, 1}, test::mpi(n), test::mpi({0x11}), {0}});
    EXPECT_EQ(platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, v3).keyId,
              0x030405060708090Au);
    EXPECT_EQ(platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, v3).validDays, 30);

    struct Case {
        const char* name;
        std::uint8_t algorithm;
        Bytes fields;
        std::size_t mpis, oid, point;
        const char* unusable;
        const char* failure;
    };

    const Bytes m = test::mpi({0x42});
    const Case cases[] = {
        {"ElGamal", 16, concat({m, m, m}), 3, 0, 0, nullptr, nullptr},
        {"ElGamal 20", 20, concat({m, m, m}), 3, 0, 0, nullptr, nullptr},
        {"DSA", 17, concat({m, m, m, m}), 4, 0, 0, nullptr, nullptr},
        {"RSA sign-only", 3, concat({m, m}), 2, 0, 0, nullptr, nullptr},
        {"ECDSA", 19, concat({{3, 1, 2, 3}, m}), 0, 3, 1, nullptr, nullptr},
        {"ECDH", 18, concat({{3, 1, 2, 3}, m, {3, 1, 8, 7}}), 0, 3, 1, nullptr, nullptr},
        {"EdDSA", 22, concat({{3, 1, 2, 3}, m}), 0, 3, 1, nullptr, nullptr},
        {"X25519", 25, Bytes(32, 7), 0, 0, 32, nullptr, nullptr},
        {"X448", 26, Bytes(56, 7), 0, 0, 56, nullptr, nullptr},
        {"Ed25519", 27, Bytes(32, 7), 0, 0, 32, nullptr, nullptr},
        {"Ed448", 28, Bytes(57, 7), 0, 0, 57, nullptr, nullptr},
        {"ML-KEM composite",
         35,
         Bytes(40, 7),
         0,
         0,
         0,
         "unsupported public-key algorithm: 35",
         nullptr},
        {"ECDH with its KDF parameters cut",
         18,
         concat({{3, 1, 2, 3}, m, {5, 1}}),
         0,
         0,
         0,
         nullptr,
         "truncated packet body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = concat({test::publicKeyV4Body(c.algorithm, c.fields), {0, 0xEE}});
        try {
            SecretKeyPacket k = platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, body);
            ASSERT_EQ(c.failure, nullptr);
            EXPECT_EQ(wireOctet(k.algorithm), c.algorithm);
            EXPECT_EQ(k.publicMpis.size(), c.mpis);
            EXPECT_EQ(k.curveOid.size(), c.oid);
            EXPECT_EQ(k.point.size(), c.point);
            if (c.unusable != nullptr) {
                // Where a v4 key of an unknown algorithm ends is unknown: it has no identity.
                EXPECT_EQ(k.unusable.value_or(""), c.unusable);
                EXPECT_EQ(k.keyId, 0u);
                EXPECT_TRUE(k.secretMaterial.empty());
            } else {
                EXPECT_FALSE(k.unusable);
                EXPECT_EQ(k.fingerprint.size(), 20u);
                EXPECT_EQ(k.secretMaterial.size(), 1u);
            }
        } catch (const Failure& f) {
            ASSERT_NE(c.failure, nullptr) << f.what();
            EXPECT_EQ(f.message().value_or(""), c.failure);
        }
    }
}

Bytes sha256(std::uint8_t prefix, const Bytes& body) {
    Bytes input = concat({{prefix,
                           static_cast<std::uint8_t>(body.size() >> 24),
                           static_cast<std::uint8_t>(body.size() >> 16),
                           static_cast<std::uint8_t>(body.size() >> 8),
                           static_cast<std::uint8_t>(body.size())},
                          body});
    platform::crypto::Hasher hasher(platform::crypto::HashAlgorithm::Sha256);
    hasher.update(input);
    auto digest = hasher.digest();
    return Bytes(digest.begin(), digest.end());
}

std::uint64_t first64(const Bytes& octets) {
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        id = (id << 8) | octets[i];
    }
    return id;
}

// RFC 9580 §5.5.2 and §5.5.4.3: a v6 key's material carries a four-octet length, and its key ID
// is the first 64 bits of a SHA-256 fingerprint over 0x9B; LibrePGP's v5 key is laid out alike
// over 0x9A and is held, identified, as unusable.
TEST(SecretKeyPacket, Version6And5Keys) {
    const Bytes x25519(32, 0x5A);
    const Bytes publicV6 = concat({{6, 0x63, 0x87, 0x7F, 0xE3, 25, 0, 0, 0, 32}, x25519});

    struct Case {
        const char* name;
        Bytes secret;
        std::uint8_t usage;
        std::size_t ivSize, materialSize;
    };

    const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {"unprotected, no checksum", Bytes(32, 0x11), 0, 0, 32},
        {"SHA-1 checked with a counted specifier",
         concat({{254, 29, 9, 11, 3, 8}, salt, {0x60}, Bytes(16, 0xAA), Bytes(52, 0x22)}),
         254,
         16,
         52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = concat({publicV6, c.usage == 0 ? Bytes{0} : Bytes{}, c.secret});
        SecretKeyPacket k = platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, body);
        EXPECT_FALSE(k.unusable);
        EXPECT_EQ(k.version, 6);
        EXPECT_EQ(k.algorithm, PublicKeyAlgorithm::X25519);
        EXPECT_EQ(k.point, x25519);
        EXPECT_EQ(k.fingerprint, sha256(0x9B, publicV6));
        EXPECT_EQ(k.keyId, first64(k.fingerprint));
        EXPECT_EQ(k.s2kUsage, c.usage);
        EXPECT_EQ(k.iv.size(), c.ivSize);
        EXPECT_EQ(k.secretMaterial.size(), c.materialSize);
        if (c.usage == 254) {
            ASSERT_TRUE(k.s2k);
            EXPECT_EQ(k.s2k->type, platform::openpgp::S2kType::IteratedSalted);
            EXPECT_EQ(k.symmetricAlgorithm, platform::openpgp::SymmetricAlgorithm::Aes256);
        }
    }

    Bytes publicV5 = publicV6;
    publicV5[0] = 5;
    SecretKeyPacket v5 =
        platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, concat({publicV5, {0}}));
    EXPECT_EQ(v5.unusable.value_or(""), "unsupported key version: 5");
    EXPECT_EQ(v5.keyId, first64(sha256(0x9A, publicV5)));

    Bytes publicV6Unknown = publicV6;
    publicV6Unknown[5] = 35;
    SecretKeyPacket unknown = platform::openpgp::parseSecretKeyPacket(
        PacketTag::SecretKey, concat({publicV6Unknown, {0}}));
    EXPECT_EQ(unknown.unusable.value_or(""), "unsupported public-key algorithm: 35");
    EXPECT_EQ(unknown.keyId, first64(sha256(0x9B, publicV6Unknown)));

    SecretKeyPacket v7 =
        platform::openpgp::parseSecretKeyPacket(PacketTag::SecretKey, Bytes{7, 0, 0});
    EXPECT_EQ(v7.unusable.value_or(""), "unsupported key version: 7");
}

fs::path corpusDir() {
    const char* env = std::getenv("MAILUNSEAL_CORPUS");
    return env != nullptr && *env != '\0'
               ? fs::path(env)
               : fs::path(MAILUNSEAL_SOURCE_DIR) / ".." / "shared" / "corpus";
}

std::map<std::string, std::vector<std::string>> corpusCases(const fs::path& dir) {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(dir / "cases.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) {
            cols.push_back(col);
        }
        if (!cols.empty()) {
            out[cols[0]] = cols;
        }
    }
    return out;
}

TEST(Keyring, CorpusKeyringsLoad) {
    fs::path dir = corpusDir();
    if (!fs::exists(dir / "cases.tsv")) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "corpus missing: " << dir;
        }
        GTEST_SKIP() << "no corpus at " << dir;
    }
    std::size_t positive = 0;
    for (const auto& [name, cols] : corpusCases(dir)) {
        SCOPED_TRACE(name);
        Bytes octets = fileBytes(dir / name / "home" / ".gnupg" / "secring.gpg");
        if (cols.size() > 1 && cols[1] == "ok") {
            ASSERT_EQ(loadFailure(octets), "");
            EXPECT_FALSE(load(octets).empty());
            ++positive;
        }
    }
    EXPECT_GT(positive, 20u);
}

// The signature packets found in signed payloads: each parses in payload mode, names the hash
// algorithm of the case's micalg, and is written again with its body exactly as read.
TEST(Signature, CorpusSignaturesRoundTrip) {
    fs::path dir = corpusDir();
    if (!fs::exists(dir / "cases.tsv")) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "corpus missing: " << dir;
        }
        GTEST_SKIP() << "no corpus at " << dir;
    }
    const std::map<std::string, int> hashIds = {{"pgp-md5", 1},
                                                {"pgp-sha1", 2},
                                                {"pgp-ripemd160", 3},
                                                {"pgp-sha256", 8},
                                                {"pgp-sha384", 9},
                                                {"pgp-sha512", 10},
                                                {"pgp-sha224", 11}};
    std::size_t seen = 0;
    for (const auto& [name, cols] : corpusCases(dir)) {
        if (cols.size() < 4 || cols[2] != "yes" || !fs::exists(dir / name / "signatures.bin")) {
            continue;
        }
        SCOPED_TRACE(name);
        Bytes octets = fileBytes(dir / name / "signatures.bin");
        platform::io::MemoryInput in(octets);
        platform::openpgp::ObjectReader reader(in);
        while (auto object = reader.next()) {
            for (const auto& s : object->signatures()) {
                auto it = hashIds.find(cols[3]);
                ASSERT_NE(it, hashIds.end());
                EXPECT_EQ(wireOctet(s.hashAlgorithm()), it->second);
                Bytes encoded = s.encoded();
                platform::io::MemoryInput again(encoded);
                platform::openpgp::ObjectReader reread(again);
                auto o = reread.next();
                ASSERT_TRUE(o);
                ASSERT_EQ(o->signatures().size(), 1u);
                EXPECT_TRUE(std::equal(s.body().begin(),
                                       s.body().end(),
                                       o->signatures()[0].body().begin(),
                                       o->signatures()[0].body().end()));
                ++seen;
            }
        }
    }
    EXPECT_GT(seen, 0u);
}

}  // namespace
