// Public-key encrypted session key packets of versions 3 and 6 (RFC 9580 §5.1): the recipient by
// key ID or by key version and fingerprint, and the fields of ECDH, X25519 and X448.
#include "platform/openpgp/packets/session_key_packets.h"

#include "platform/core/failure.h"
#include "support/packet_builder.h"

#include <gtest/gtest.h>

namespace {

using platform::openpgp::PublicKeyAlgorithm;
using platform::openpgp::PublicKeyEntry;
using platform::openpgp::SymmetricAlgorithm;
using test::Bytes;
using test::concat;

Bytes counting(std::size_t n, std::uint8_t from) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(from + i);
    }
    return out;
}

TEST(PublicKeyEntry, RecipientsAndCurveFields) {
    const Bytes v6Fingerprint = counting(32, 0xA0);
    const Bytes v4Fingerprint = counting(20, 0x10);
    const Bytes ephemeral = Bytes(32, 0xE1);
    const Bytes wrapped = Bytes(24, 0x77);

    struct Case {
        const char* name;
        Bytes body;
        std::uint8_t version, keyVersion;
        std::uint64_t keyId;
        std::size_t fingerprint, ephemeral, wrapped, raw;
        std::optional<SymmetricAlgorithm> clearCipher;
    };

    const Case cases[] = {
        {"v6 X25519 to a v6 key: the key ID is the fingerprint's first 64 bits",
         concat({{6, 33, 6}, v6Fingerprint, {25}, ephemeral, {24}, wrapped}),
         6,
         6,
         0xA0A1A2A3A4A5A6A7u,
         32,
         32,
         24,
         0,
         std::nullopt},
        {"v6 RSA to a v4 key: its low 64 bits",
         concat({{6, 21, 4}, v4Fingerprint, {1}, test::mpi({5, 6})}),
         6,
         4,
         0x1C1D1E1F20212223u,
         20,
         0,
         0,
         0,
         std::nullopt},
        {"v6 anonymous recipient",
         concat({{6, 0, 25}, ephemeral, {24}, wrapped}),
         6,
         0,
         0,
         0,
         32,
         24,
         0,
         std::nullopt},
        {"v3 X25519: the cipher in the clear",
         concat({{3, 1, 2, 3, 4, 5, 6, 7, 8, 25}, ephemeral, {25, 9}, wrapped}),
         3,
         0,
         0x0102030405060708u,
         0,
         32,
         24,
         0,
         SymmetricAlgorithm::Aes256},
        {"v3 X448",
         concat({{3, 0, 0, 0, 0, 0, 0, 0, 0, 26}, Bytes(56, 4), {25, 7}, wrapped}),
         3,
         0,
         0,
         0,
         56,
         24,
         0,
         SymmetricAlgorithm::Aes128},
        {"v3 X25519 without its cipher octet: kept raw",
         concat({{3, 0, 0, 0, 0, 0, 0, 0, 9, 25}, ephemeral, {0}}),
         3,
         0,
         9,
         0,
         0,
         0,
         33,
         std::nullopt},
        {"v3 ECDH",
         concat({{3, 0, 0, 0, 0, 0, 0, 0, 1, 18},
                 test::mpi(concat({{4}, Bytes(64, 3)})),
                 {24},
                 wrapped}),
         3,
         0,
         1,
         0,
         65,
         24,
         0,
         std::nullopt},
        {"v3 ECDH whose wrapped key runs past the body: kept raw",
         concat({{3, 0, 0, 0, 0, 0, 0, 0, 1, 18}, test::mpi({0x40, 1}), {40}, wrapped}),
         3,
         0,
         1,
         0,
         0,
         0,
         29,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublicKeyEntry e = platform::openpgp::parsePublicKeyEntry(c.body);
        EXPECT_EQ(e.version, c.version);
        EXPECT_EQ(e.keyVersion, c.keyVersion);
        EXPECT_EQ(e.keyId, c.keyId);
        EXPECT_EQ(e.fingerprint.size(), c.fingerprint);
        EXPECT_EQ(e.ephemeral.size(), c.ephemeral);
        EXPECT_EQ(e.wrappedKey.size(), c.wrapped);
        EXPECT_EQ(e.raw.size(), c.raw);
        EXPECT_EQ(e.clearCipher, c.clearCipher);
    }

    try {
        platform::openpgp::parsePublicKeyEntry(Bytes{6, 33, 6, 1, 2});
        ADD_FAILURE() << "a recipient longer than the body was read";
    } catch (const platform::Failure& f) {
        EXPECT_EQ(f.message().value_or(""), "truncated packet body");
    }
}

}  // namespace
