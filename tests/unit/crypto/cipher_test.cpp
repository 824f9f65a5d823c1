#include "platform/crypto/cipher.h"

#include "support/crypto_test_support.h"

namespace platform::crypto {
namespace {

using cryptotest::Bytes;
using cryptotest::failureText;
using cryptotest::fromHex;

SymmetricAlgorithm alg(std::uint8_t id) {
    return wire::fromWire<SymmetricAlgorithm>(id);
}

Bytes encrypt(std::uint8_t algorithm, const Bytes& key, Bytes data) {
    CfbCipher cipher(alg(algorithm), key, false);
    cipher.encrypt(data);
    return data;
}

TEST(Cipher, BlockSizesByOpenPgpId) {
    struct Case {
        std::uint8_t id;
        std::size_t blockSize;
    };

    for (Case c : {Case{0, 0},
                   {1, 8},
                   {2, 8},
                   {3, 8},
                   {4, 8},
                   {5, 0},
                   {6, 8},
                   {7, 16},
                   {8, 16},
                   {9, 16},
                   {10, 16},
                   {11, 16},
                   {12, 16},
                   {13, 16},
                   {14, 0},
                   {255, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(cipherBlockSize(alg(c.id)), c.blockSize);
    }
}

TEST(Cipher, UnsupportedIdsCannotBeRecognised) {
    for (std::uint8_t id : {0, 5, 14, 100}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(failureText([&] { CfbCipher(alg(id), Bytes(16), false); }),
                  "cannot recognise cipher");
    }
}

// SP 800-38A F.3.13, CFB128-AES128.Encrypt, first block.
TEST(Cipher, AesCfbKnownAnswer) {
    CfbCipher cipher(alg(7), fromHex("2b7e151628aed2a6abf7158809cf4f3c"), false);
    cipher.setIv(fromHex("000102030405060708090a0b0c0d0e0f"));
    Bytes data = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    cipher.encrypt(data);
    EXPECT_EQ(data, fromHex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"));
}

TEST(Cipher, AesVariantFollowsKeyLengthNotId) {
    Bytes data(40, 0x5a);
    for (std::size_t length : {16, 24, 32}) {
        SCOPED_TRACE(length);
        Bytes key(length);
        for (std::size_t i = 0; i < length; ++i) {
            key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        Bytes reference = encrypt(7, key, data);
        EXPECT_EQ(encrypt(8, key, data), reference);
        EXPECT_EQ(encrypt(9, key, data), reference);
    }
    // Distinct lengths are distinct ciphers, not truncations of one another.
    EXPECT_NE(encrypt(9, Bytes(16, 1), data), encrypt(9, Bytes(32, 1), data));
}

TEST(Cipher, TwoKeyTripleDesIsK1K2K1) {
    Bytes k1k2 = fromHex("0123456789abcdeffedcba9876543210");
    Bytes k1k2k1 = fromHex("0123456789abcdeffedcba98765432100123456789abcdef");
    Bytes data(21, 0x33);
    EXPECT_EQ(encrypt(2, k1k2, data), encrypt(2, k1k2k1, data));
}

TEST(Cipher, WeakDesKeyIsAccepted) {
    Bytes weak = fromHex("0101010101010101");
    Bytes data(16, 0x42);
    Bytes encrypted = encrypt(6, weak, data);
    EXPECT_NE(encrypted, data);
    CfbCipher cipher(alg(6), weak, false);
    cipher.decrypt(encrypted);
    EXPECT_EQ(encrypted, data);
}

TEST(Cipher, KeyLengthsTheCiphersAccept) {
    struct Case {
        std::uint8_t id;
        std::size_t length;
        bool accepted;
    };

    for (Case c : {Case{1, 16, true},
                   {1, 8, false},
                   {2, 24, true},
                   {2, 16, true},
                   {2, 8, false},
                   {3, 16, true},
                   {3, 10, false},
                   {4, 16, true},
                   {6, 8, true},
                   {6, 16, false},
                   {7, 17, false},
                   {9, 0, false},
                   {10, 32, true},
                   {10, 24, false},
                   {11, 16, true},
                   {11, 32, true},
                   {13, 24, true},
                   {13, 20, false}}) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.length));
        std::string text = failureText([&] { CfbCipher(alg(c.id), Bytes(c.length, 0x11), false); });
        if (c.accepted) {
            EXPECT_EQ(text, "<no failure>");
        } else {
            EXPECT_NE(text, "<no failure>");
        }
    }
}

TEST(Cipher, StreamStateCarriesAcrossCallsOfAnySize) {
    Bytes key(16, 9), data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    Bytes whole = encrypt(7, key, data);
    CfbCipher cipher(alg(7), key, false);
    std::span<std::uint8_t> rest(whole);
    for (std::size_t step = 1; !rest.empty(); ++step) {
        std::size_t n = std::min(step, rest.size());
        cipher.decrypt(rest.first(n));
        rest = rest.subspan(n);
    }
    EXPECT_EQ(whole, data);
}

TEST(Cipher, IvMustBeOneBlock) {
    CfbCipher cipher(alg(3), Bytes(16), false);
    EXPECT_NE(failureText([&] { cipher.setIv(Bytes(16)); }), "<no failure>");
    EXPECT_EQ(failureText([&] { cipher.setIv(Bytes(8)); }), "<no failure>");
}

}  // namespace
}  // namespace platform::crypto
