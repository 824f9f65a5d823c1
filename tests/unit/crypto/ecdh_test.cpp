#include "platform/crypto/ecdh.h"

#include "platform/crypto/key_wrap.h"
#include "platform/crypto/library.h"
#include "support/crypto_test_support.h"

#include <gcrypt.h>

namespace platform::crypto {
namespace {

using cryptotest::Bytes;
using cryptotest::failureText;
using cryptotest::fromHex;

Bytes plain(const SecretBytes& value) {
    return Bytes(value.view().begin(), value.view().end());
}

// RFC 7748 §5.2, the first test vector of each function.
TEST(Ecdh, MontgomeryVectors) {
    initialize();

    struct Case {
        Montgomery curve;
        const char *scalar, *point, *shared;
    };

    const Case cases[] = {
        {Montgomery::X25519,
         "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {Montgomery::X448,
         "3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eb"
         "a368f54b29259a4f1c600ad3",
         "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429"
         "db94ada18aa7a7fb4ef8a086",
         "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0779d982239"
         "61111e21766282f73dd96b6f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(montgomerySharedSecret(c.curve, fromHex(c.scalar), fromHex(c.point))),
                  fromHex(c.shared));
    }
}

TEST(Ecdh, MontgomeryRefusals) {
    Bytes scalar(32, 0x42);
    // u = 0 and u = 1 are of small order: the shared secret would be all zero.
    Bytes zero(32, 0);
    Bytes one(32, 0);
    one[0] = 1;
    EXPECT_EQ(failureText([&] { montgomerySharedSecret(Montgomery::X25519, scalar, zero); }),
              "ephemeral point of small order");
    EXPECT_EQ(failureText([&] { montgomerySharedSecret(Montgomery::X25519, scalar, one); }),
              "ephemeral point of small order");
    EXPECT_EQ(failureText([&] { montgomerySharedSecret(Montgomery::X25519, scalar, Bytes(31)); }),
              "malformed ephemeral point");
    EXPECT_EQ(failureText([&] { montgomerySharedSecret(Montgomery::X448, scalar, Bytes(56, 9)); }),
              "cannot recover the ECDH shared secret: malformed secret key");
}

struct CurveKey {
    Bytes d, q;
};

// A key pair of a fixed scalar below every curve's order.
CurveKey keyPair(const char* curve, std::uint8_t fill, std::size_t length) {
    Bytes d(length, fill);
    return {d, cryptotest::curvePoint(curve, d)};
}

// Both sides of an exchange agree, on every Weierstrass curve of OpenPGP ECDH.
TEST(Ecdh, WeierstrassAgreementAndOffCurvePoints) {
    struct Case {
        wire::Curve curve;
        const char* name;
        std::size_t fieldLength;
    };

    const Case cases[] = {
        {wire::Curve::NistP256, "NIST P-256", 32},
        {wire::Curve::NistP384, "NIST P-384", 48},
        {wire::Curve::NistP521, "NIST P-521", 66},
        {wire::Curve::BrainpoolP256r1, "brainpoolP256r1", 32},
        {wire::Curve::BrainpoolP384r1, "brainpoolP384r1", 48},
        {wire::Curve::BrainpoolP512r1, "brainpoolP512r1", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t length = c.fieldLength == 66 ? 65 : c.fieldLength;
        CurveKey alice = keyPair(c.name, 0x11, length);
        CurveKey bob = keyPair(c.name, 0x23, length);
        Bytes ab = plain(weierstrassSharedSecret(c.curve, alice.d, bob.q));
        EXPECT_EQ(ab.size(), c.fieldLength);
        EXPECT_EQ(ab, plain(weierstrassSharedSecret(c.curve, bob.d, alice.q)));

        Bytes offCurve = bob.q;
        offCurve.back() ^= 1;
        EXPECT_EQ(failureText([&] { weierstrassSharedSecret(c.curve, alice.d, offCurve); }),
                  "ephemeral point not on the curve");
        Bytes compressed(bob.q.begin(), bob.q.begin() + 1 + c.fieldLength);
        compressed[0] = 0x02;
        EXPECT_EQ(failureText([&] { weierstrassSharedSecret(c.curve, alice.d, compressed); }),
                  "ephemeral point not on the curve");
    }
}

// RFC 3394 §4.1 (128-bit KEK, 128-bit key data), and what goes wrong.
TEST(KeyWrap, UnwrapsAndChecks) {
    Bytes kek = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes wrapped = fromHex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    EXPECT_EQ(plain(aesKeyUnwrap(kek, wrapped)), fromHex("00112233445566778899aabbccddeeff"));

    Bytes damaged = wrapped;
    damaged[10] ^= 0x80;
    EXPECT_EQ(failureText([&] { aesKeyUnwrap(kek, damaged); }), "key wrap integrity check failed");
    EXPECT_EQ(failureText([&] { aesKeyUnwrap(Bytes(16, 1), wrapped); }),
              "key wrap integrity check failed");
    EXPECT_EQ(failureText([&] { aesKeyUnwrap(kek, Bytes(16, 1)); }),
              "wrapped session key of invalid length");
    EXPECT_EQ(failureText([&] { aesKeyUnwrap(kek, Bytes(25, 1)); }),
              "wrapped session key of invalid length");
    EXPECT_EQ(failureText([&] { aesKeyUnwrap(Bytes(20, 1), wrapped); }), "cannot recognise cipher");
}

}  // namespace
}  // namespace platform::crypto
