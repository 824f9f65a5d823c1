#include "platform/crypto/hkdf.h"

#include "support/crypto_test_support.h"

namespace platform::crypto {
namespace {

using cryptotest::Bytes;
using cryptotest::fromHex;

// RFC 5869 Appendix A.1 and A.3 (the second with empty salt and info).
TEST(Hkdf, Rfc5869Sha256Vectors) {
    Bytes ikm(22, 0x0b);
    SecretBytes withSalt = hkdf(HashAlgorithm::Sha256,
                                ikm,
                                fromHex("000102030405060708090a0b0c"),
                                fromHex("f0f1f2f3f4f5f6f7f8f9"),
                                42);
    EXPECT_EQ(Bytes(withSalt.view().begin(), withSalt.view().end()),
              fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                      "34007208d5b887185865"));
    SecretBytes bare = hkdf(HashAlgorithm::Sha256, ikm, {}, {}, 42);
    EXPECT_EQ(Bytes(bare.view().begin(), bare.view().end()),
              fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                      "9d201395faa4b61a96c8"));
}

TEST(Hkdf, LengthsAndHashes) {
    Bytes ikm(16, 1);
    // A shorter output is a prefix of a longer one.
    SecretBytes longer = hkdf(HashAlgorithm::Sha256, ikm, {}, {}, 100);
    SecretBytes shorter = hkdf(HashAlgorithm::Sha256, ikm, {}, {}, 33);
    EXPECT_TRUE(std::equal(shorter.view().begin(), shorter.view().end(), longer.view().begin()));
    EXPECT_EQ(hkdf(HashAlgorithm::Sha512, ikm, {}, {}, 64).size(), 64u);
    EXPECT_NE(
        cryptotest::failureText([&] { hkdf(HashAlgorithm::Sha256, ikm, {}, {}, 255 * 32 + 1); }),
        "<no failure>");
    EXPECT_NE(cryptotest::failureText([&] { hkdf(HashAlgorithm::Md5, ikm, {}, {}, 16); }),
              "<no failure>");
}

}  // namespace
}  // namespace platform::crypto
