#include "platform/openpgp/s2k.h"

#include "support/crypto_test_support.h"

namespace platform::openpgp {
namespace {

using cryptotest::bytes;
using cryptotest::failureText;
using cryptotest::fromHex;

struct Case {
    const char* name;
    std::uint8_t type;
    std::uint8_t hash;
    const char* salt;
    std::uint8_t count;
    const char* passphrase;
    std::size_t keyLength;
    const char* key;
};

// The non-empty passphrases are GnuPG 2.2's symmetric session keys (gpg -c, --show-session-key),
// which are the S2K output itself; the empty ones (GnuPG refuses those) were computed with
// Python's hashlib from RFC 4880 §3.7.1.
constexpr Case kCases[] = {
    {"gpg_iter_sha256",
     3,
     8,
     "364b6872334b2f09",
     0x60,
     "abc",
     32,
     "77243ace81f470cb5d5f44251e47c7b2f5fc77fe2a9e88ba268418fe23accdfe"},
    {"gpg_iter_sha1_two_contexts",
     3,
     2,
     "a947133fa5243edf",
     0xff,
     "pass phrase",
     24,
     "a64d1fd6ba18420d0a6218d2bda21e95c7e130b885d735a7"},
    {"gpg_iter_sha1_aes256",
     3,
     2,
     "ea8c2bc4d66614da",
     0xb7,
     "pass phrase",
     32,
     "b1e6c911da8e8da83041c6e01e3b389e657560220ae030e68bcb3fc3be42bf31"},
    {"gpg_iter_md5_max_count",
     3,
     1,
     "311214f746063d00",
     0xff,
     "pass phrase",
     16,
     "c26473af84feb11fb8f46c41028036d0"},
    {"gpg_salted_sha512",
     1,
     10,
     "82feebde04b15254",
     0,
     "abc",
     16,
     "e17c1401f118cd87fabf3720436f50d4"},
    {"empty_simple_md5", 0, 1, "", 0, "", 16, "d41d8cd98f00b204e9800998ecf8427e"},
    {"empty_simple_md5_two_contexts",
     0,
     1,
     "",
     0,
     "",
     24,
     "d41d8cd98f00b204e9800998ecf8427e93b885adfe0da089"},
    {"empty_salted_sha1", 1, 2, "0102030405060708", 0, "", 16, "dd5783bcf1e9002bc00ad5b83a95ed6e"},
    {"empty_iter_sha1", 3, 2, "0102030405060708", 0x60, "", 16, "65211d79f81bcdc6aadb3c64e62820db"},
    {"empty_iter_sha256",
     3,
     8,
     "0102030405060708",
     0x60,
     "",
     32,
     "c6424019940597505250191c94dbc41927188becf20cd3bde26cedd9a824df66"},
    {"empty_iter_sha1_max_count",
     3,
     2,
     "0102030405060708",
     0xff,
     "",
     32,
     "2d7a251c3fd99868e032578f41a778ca95332822a0e122388437a5582323b834"},
    {"iter_partial_last_copy",
     3,
     2,
     "0102030405060708",
     0x03,
     "passphrase",
     24,
     "c3f765731bb20ca761e015aeb113da9a28a1368f47001840"},
};

TEST(S2k, Vectors) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        S2kSpecifier s2k;
        s2k.type = fromWire<S2kType>(c.type);
        s2k.hashAlgorithm = fromWire<HashAlgorithm>(c.hash);
        cryptotest::Bytes salt = fromHex(c.salt);
        std::copy(salt.begin(), salt.end(), s2k.salt.begin());
        s2k.count = c.count;
        crypto::SecretBytes key = deriveKey(s2k, bytes(c.passphrase), c.keyLength);
        EXPECT_EQ(cryptotest::Bytes(key.view().begin(), key.view().end()), fromHex(c.key));
    }
}

TEST(S2k, IterationCount) {
    EXPECT_EQ(s2kIterationCount(0x00), 1024u);
    EXPECT_EQ(s2kIterationCount(0x60), 65536u);
    EXPECT_EQ(s2kIterationCount(0xff), 65011712u);
}

TEST(S2k, UnknownTypesAndHashes) {
    for (std::uint8_t type : {2, 4, 100, 101}) {
        S2kSpecifier s2k;
        s2k.type = fromWire<S2kType>(type);
        s2k.hashAlgorithm = HashAlgorithm::Sha1;
        EXPECT_EQ(failureText([&] { deriveKey(s2k, {}, 16); }),
                  "unknown S2K type: " + std::to_string(type));
    }
    S2kSpecifier md2;
    md2.hashAlgorithm = HashAlgorithm::Md2;
    EXPECT_EQ(failureText([&] { deriveKey(md2, {}, 16); }), "unknown hash algorithm: 5");
}

}  // namespace
}  // namespace platform::openpgp
