#include "platform/openpgp/private_key_impl.h"
#include "support/crypto_test_support.h"

namespace platform::openpgp {
namespace {

using cryptotest::Bytes;
using cryptotest::failureText;

constexpr const char* kBadEme =
    "exception encrypting session info: invalid EME-PKCS1-v1_5 encoding";

crypto::SecretBytes secret(const Bytes& value) {
    return crypto::SecretBytes(value);
}

std::unique_ptr<PrivateKey> rsaPrivateKey() {
    const auto& rsa = cryptotest::rsaKey();
    return makeRsaKey(PublicKeyAlgorithm::RsaEncryptSign,
                      rsa.n,
                      rsa.e,
                      secret(rsa.d),
                      secret(rsa.p),
                      secret(rsa.q),
                      secret(rsa.u));
}

std::unique_ptr<PrivateKey> elgamalPrivateKey() {
    const auto& elg = cryptotest::elgamalKey();
    return makeElgamalKey(
        PublicKeyAlgorithm::ElgamalEncryptOnly, elg.p, elg.g, elg.y, secret(elg.x));
}

PublicKeyEntry entry(std::uint8_t algorithm, std::vector<Mpi> mpis) {
    PublicKeyEntry e;
    e.algorithm = fromWire<PublicKeyAlgorithm>(algorithm);
    e.mpis = std::move(mpis);
    return e;
}

Bytes plain(const crypto::SecretBytes& value) {
    return Bytes(value.view().begin(), value.view().end());
}

TEST(SessionRecovery, Rsa) {
    auto key = rsaPrivateKey();
    for (std::size_t keyLength : {0, 16, 24, 32, 200}) {
        SCOPED_TRACE(keyLength);
        Bytes session = cryptotest::sessionData(9, Bytes(keyLength, 0xC3));
        Bytes c = cryptotest::rsaKey().encrypt(session);
        EXPECT_EQ(plain(key->recoverSessionData(entry(1, {c}))), session);
        // Algorithm 2 (encrypt-only) is the same operation; stray leading zeros change nothing.
        Bytes padded = cryptotest::concat({Bytes(3, 0), c});
        EXPECT_EQ(plain(key->recoverSessionData(entry(2, {padded}))), session);
    }
}

TEST(SessionRecovery, RsaCiphertextShorterThanTheModulus) {
    // An MPI stores no leading zero octets; find a ciphertext that begins with one.
    auto key = rsaPrivateKey();
    Bytes session = cryptotest::sessionData(7, Bytes(16, 0x01));
    for (int attempt = 0; attempt < 20000; ++attempt) {
        Bytes c = cryptotest::rsaKey().encrypt(session);
        if (c[0] == 0) {
            Bytes stripped(c.begin() + 1, c.end());
            EXPECT_EQ(plain(key->recoverSessionData(entry(1, {stripped}))), session);
            return;
        }
    }
    GTEST_SKIP() << "no ciphertext with a leading zero octet";
}

TEST(SessionRecovery, RsaFailures) {
    auto key = rsaPrivateKey();
    const auto& rsa = cryptotest::rsaKey();
    Bytes block(rsa.n.size(), 0xFF);  // a block type 1 (signature) encoding, not type 2
    block[0] = 0;
    block[1] = 1;
    block[block.size() - 20] = 0;
    Bytes wrongType = rsa.encrypt(block, RSA_NO_PADDING);
    Bytes zeroBlock = rsa.encrypt(Bytes(rsa.n.size(), 0), RSA_NO_PADDING);

    struct Case {
        const char* name;
        Bytes ciphertext;
        std::string text;
    };

    const Case cases[] = {
        {"block_type_1", wrongType, kBadEme},
        {"zero_block", zeroBlock, kBadEme},
        {"modulus_itself", rsa.n, kBadEme},
        {"longer_than_modulus",
         cryptotest::concat({Bytes{1}, rsa.n}),
         "exception encrypting session info: ciphertext longer than the modulus"},
        {"empty", {}, kBadEme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText([&] { key->recoverSessionData(entry(1, {c.ciphertext})); }), c.text);
    }
}

TEST(SessionRecovery, Elgamal) {
    auto key = elgamalPrivateKey();
    for (std::size_t keyLength : {0, 16, 32, 100}) {
        SCOPED_TRACE(keyLength);
        Bytes session = cryptotest::sessionData(3, Bytes(keyLength, 0x5E));
        auto [a, b] = cryptotest::elgamalKey().encrypt(session);
        EXPECT_EQ(plain(key->recoverSessionData(entry(20, {a, b}))), session);
    }
    Bytes notPadded(150, 0x42);
    PublicKeyEntry unpadded = std::apply(
        [](const Bytes& a, const Bytes& b) {
            return entry(16, {a, b});
        },
        cryptotest::elgamalKey().encrypt(notPadded, true));
    EXPECT_EQ(failureText([&] { key->recoverSessionData(unpadded); }), kBadEme);
}

TEST(SessionRecovery, KeyAndEntryOfDifferentAlgorithms) {
    auto rsa = rsaPrivateKey();
    auto elgamal = elgamalPrivateKey();
    auto dsa = makeSigningKey(PublicKeyAlgorithm::Dsa);
    Bytes rsaCiphertext = cryptotest::rsaKey().encrypt(cryptotest::sessionData(9, Bytes(32)));
    auto [a, b] = cryptotest::elgamalKey().encrypt(cryptotest::sessionData(9, Bytes(32)));

    struct Case {
        const char* name;
        const PrivateKey& key;
        PublicKeyEntry entry;
    };

    const Case cases[] = {
        {"rsa_key_elgamal_entry", *rsa, entry(16, {a, b})},
        {"rsa_key_two_mpis", *rsa, entry(1, {rsaCiphertext, rsaCiphertext})},
        {"rsa_key_no_mpi", *rsa, entry(1, {})},
        {"elgamal_key_rsa_entry", *elgamal, entry(1, {rsaCiphertext})},
        {"elgamal_key_one_mpi", *elgamal, entry(16, {a})},
        {"dsa_key_rsa_entry", *dsa, entry(1, {rsaCiphertext})},
        {"dsa_key_elgamal_entry", *dsa, entry(16, {a, b})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(failureText([&] { c.key.recoverSessionData(c.entry); }), "<no failure>");
    }
}

// Values that make no RSA key must fail, at construction or at the private-key operation, and
// never crash.
TEST(SessionRecovery, DegenerateRsaValues) {
    struct Case {
        const char* name;
        Bytes n, e, d, p, q, u;
    };

    const Bytes big(64, 0xFF);
    const Case cases[] = {
        {"tiny", {1}, {3}, {1}, {3}, {5}, {2}},
        {"even_modulus", big, {3}, big, {2}, {4}, {1}},
        {"zero_coefficient", big, {3}, big, {7}, {11}, {}},
        {"equal_primes",
         cryptotest::rsaKey().n,
         {1, 0, 1},
         cryptotest::rsaKey().d,
         cryptotest::rsaKey().p,
         cryptotest::rsaKey().p,
         {1}},
        {"zero_exponent", big, {}, big, {7}, {11}, {1}},
    };
    Bytes ciphertext(64, 0x12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(failureText([&] {
                      auto key = makeRsaKey(PublicKeyAlgorithm::RsaEncryptSign,
                                            c.n,
                                            c.e,
                                            secret(c.d),
                                            secret(c.p),
                                            secret(c.q),
                                            secret(c.u));
                      key->recoverSessionData(entry(1, {ciphertext}));
                  }),
                  "<no failure>");
    }
}

}  // namespace
}  // namespace platform::openpgp
