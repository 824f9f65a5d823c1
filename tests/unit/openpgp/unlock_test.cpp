#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/s2k.h"
#include "support/crypto_test_support.h"

#include <cstdio>
#include <optional>

namespace platform::openpgp {
namespace {

using cryptotest::Bytes;
using cryptotest::concat;
using cryptotest::failureText;
using cryptotest::mpi;

struct Protection {
    std::uint8_t version = 4;
    std::uint8_t usage = 0;
    std::uint8_t cipher = 0;
    std::uint8_t s2kType = 3;
    std::uint8_t hash = 8;
    std::size_t keyLength = 0;
    std::optional<std::size_t> corruptCheckAt;  // flips one octet of the stored integrity value
};

S2kSpecifier specifier(const Protection& protection) {
    S2kSpecifier s2k;
    if (protection.usage == 254 || protection.usage == 255) {
        s2k.type = fromWire<S2kType>(protection.s2kType);
        s2k.hashAlgorithm = fromWire<HashAlgorithm>(protection.hash);
        s2k.salt = {1, 2, 3, 4, 5, 6, 7, 8};
        s2k.count = 0x60;
    } else {
        s2k.hashAlgorithm = HashAlgorithm::Md5;  // a bare cipher octet implies simple MD5
    }
    return s2k;
}

Bytes checkOf(const Bytes& values, bool sha1) {
    if (sha1) {
        auto digest = crypto::sha1(values);
        return Bytes(digest.begin(), digest.end());
    }
    std::uint16_t sum = cryptotest::sum16(values);
    return {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
}

// A secret key packet holding `mpis` as private values, protected as RFC 4880 §5.5.3 describes.
// The v3 encryption is built without the cipher's resync: each MPI gets a fresh CFB whose IV
// is the last block of everything encrypted so far (IV included).
SecretKeyPacket secretKey(std::uint8_t algorithm,
                          std::vector<Mpi> publicMpis,
                          const std::vector<Bytes>& mpis,
                          const Protection& protection,
                          std::string_view passphrase) {
    SecretKeyPacket key;
    key.version = protection.version;
    key.algorithm = fromWire<PublicKeyAlgorithm>(algorithm);
    key.publicMpis = std::move(publicMpis);
    key.s2kUsage = protection.usage;
    key.symmetricAlgorithm =
        fromWire<SymmetricAlgorithm>(protection.usage >= 254 ? protection.cipher : 0);
    if (protection.usage >= 254) {
        key.s2k = specifier(protection);
    }
    Bytes values;
    for (const Bytes& m : mpis) {
        Bytes encoded = mpi(m);
        values.insert(values.end(), encoded.begin(), encoded.end());
    }
    Bytes check = checkOf(values, protection.usage == 254);
    if (protection.corruptCheckAt) {
        check[*protection.corruptCheckAt] ^= 1;
    }
    Bytes material = concat({values, check});
    if (protection.usage != 0) {
        std::uint8_t cipherId = protection.usage >= 254 ? protection.cipher : protection.usage;
        crypto::SecretBytes derived =
            deriveKey(specifier(protection), cryptotest::bytes(passphrase), protection.keyLength);
        std::size_t blockSize = crypto::cipherBlockSize(fromWire<SymmetricAlgorithm>(cipherId));
        key.iv.assign(blockSize, 0);
        for (std::size_t i = 0; i < blockSize; ++i) {
            key.iv[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        if (protection.version >= 4) {
            crypto::CfbCipher cipher(fromWire<SymmetricAlgorithm>(cipherId), derived.view(), false);
            cipher.setIv(key.iv);
            cipher.encrypt(material);
        } else {
            Bytes stream = key.iv;
            std::size_t pos = 0;
            for (const Bytes& m : mpis) {
                std::size_t length = mpi(m).size() - 2;
                crypto::CfbCipher cipher(
                    fromWire<SymmetricAlgorithm>(cipherId), derived.view(), false);
                cipher.setIv(std::span(stream).last(blockSize));
                std::span<std::uint8_t> magnitude(material.data() + pos + 2, length);
                cipher.encrypt(magnitude);
                stream.insert(stream.end(), magnitude.begin(), magnitude.end());
                pos += 2 + length;
            }
        }
    }
    key.secretMaterial = crypto::SecretBytes(material);
    return key;
}

SecretKeyPacket rsaSecretKey(const Protection& protection, std::string_view passphrase = "") {
    const auto& rsa = cryptotest::rsaKey();
    return secretKey(1, {rsa.n, rsa.e}, {rsa.d, rsa.p, rsa.q, rsa.u}, protection, passphrase);
}

// Whether the unlocked key recovers what the public key encrypted.
void expectWorkingRsaKey(const PrivateKey& key) {
    Bytes session = cryptotest::sessionData(9, Bytes(32, 0x77));
    PublicKeyEntry entry;
    entry.algorithm = PublicKeyAlgorithm::RsaEncryptSign;
    entry.mpis = {cryptotest::rsaKey().encrypt(session)};
    crypto::SecretBytes recovered = key.recoverSessionData(entry);
    EXPECT_EQ(Bytes(recovered.view().begin(), recovered.view().end()), session);
}

TEST(Unlock, RsaKeysUnderEveryProtection) {
    struct Case {
        const char* name;
        Protection protection;
    };

    const Case cases[] = {
        {"unprotected", {4, 0, 0, 0, 0, 0, {}}},
        {"sha1_check_aes256_iterated", {4, 254, 9, 3, 8, 32, {}}},
        {"sha1_check_aes128_salted", {4, 254, 7, 1, 2, 16, {}}},
        {"sum_check_cast5_iterated", {4, 255, 3, 3, 2, 16, {}}},
        {"sum_check_tripledes_simple", {4, 255, 2, 0, 2, 24, {}}},
        {"sha1_check_twofish", {4, 254, 10, 3, 10, 32, {}}},
        {"sha1_check_blowfish", {4, 254, 4, 3, 3, 16, {}}},
        {"sha1_check_des", {4, 254, 6, 3, 2, 8, {}}},
        {"legacy_usage_cast5_md5", {4, 3, 0, 0, 0, 16, {}}},
        {"legacy_usage_aes192_md5", {4, 8, 0, 0, 0, 24, {}}},
        {"v3_cast5_resync", {3, 255, 3, 3, 1, 16, {}}},
        {"v3_legacy_usage_tripledes", {3, 2, 0, 0, 0, 24, {}}},
        {"v2_aes128_resync", {2, 255, 7, 1, 2, 16, {}}},
        {"v3_unprotected", {3, 0, 0, 0, 0, 0, {}}},
    };
    Unlocker unlocker("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = unlocker.unlock(rsaSecretKey(c.protection));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->algorithm(), PublicKeyAlgorithm::RsaEncryptSign);
        expectWorkingRsaKey(*key);
    }
}

TEST(Unlock, PassphraseMustMatch) {
    Protection protection{4, 254, 9, 3, 8, 32, {}};
    EXPECT_NE(Unlocker("secret").unlock(rsaSecretKey(protection, "secret")), nullptr);
    EXPECT_EQ(failureText([&] {
                  Unlocker("").unlock(rsaSecretKey(protection, "secret"));
              }).rfind("checksum mismatch at ", 0),
              0u);
}

TEST(Unlock, UnprotectedChecksumIsNotVerified) {
    SecretKeyPacket key = rsaSecretKey({});
    key.secretMaterial[key.secretMaterial.size() - 1] ^= 0xFF;
    EXPECT_NE(Unlocker("").unlock(key), nullptr);
}

TEST(Unlock, StubsYieldNoKey) {
    SecretKeyPacket gnuStub = rsaSecretKey({});
    gnuStub.s2kUsage = 254;
    gnuStub.symmetricAlgorithm = SymmetricAlgorithm::Plaintext;
    gnuStub.s2k = S2kSpecifier{S2kType::GnuExtension, HashAlgorithm::Sha1, {}, 0, 1};
    gnuStub.secretMaterial = crypto::SecretBytes();
    EXPECT_EQ(Unlocker("").unlock(gnuStub), nullptr);
    SecretKeyPacket ecdhStub;
    ecdhStub.algorithm = PublicKeyAlgorithm::Ecdh;
    EXPECT_EQ(Unlocker("").unlock(ecdhStub), nullptr);
}

TEST(Unlock, Failures) {
    struct Case {
        const char* name;
        std::function<SecretKeyPacket()> key;
        std::string text;
    };

    auto withProtection = [](Protection protection) {
        return [protection] { return rsaSecretKey(protection); };
    };
    auto mutated = [](Protection protection, std::function<void(SecretKeyPacket&)> change) {
        return [protection, change] {
            SecretKeyPacket key = rsaSecretKey(protection);
            change(key);
            return key;
        };
    };
    Protection aes{4, 254, 9, 3, 8, 32, {}};
    char sum[8];
    {
        SecretKeyPacket plain = rsaSecretKey({});
        auto view = plain.secretMaterial.view();
        std::snprintf(sum, sizeof sum, "%x", cryptotest::sum16(view.first(view.size() - 2)));
    }
    const Case cases[] = {
        {"sha1_check", withProtection({4, 254, 9, 3, 8, 32, 5}), "checksum mismatch at 5 of 20"},
        {"sum_check_high", withProtection({4, 255, 9, 3, 8, 32, 0}), "checksum mismatch at 0 of 2"},
        {"sum_check_low", withProtection({4, 255, 9, 3, 8, 32, 1}), "checksum mismatch at 1 of 2"},
        {"legacy_sum_check", withProtection({4, 7, 0, 0, 0, 16, 1}), "checksum mismatch at 1 of 2"},
        {"v3_checksum",
         mutated({3, 255, 3, 3, 1, 16, {}},
                 [](SecretKeyPacket& key) {
                     key.secretMaterial[key.secretMaterial.size() - 2] = 0;
                     key.secretMaterial[key.secretMaterial.size() - 1] = 0x0a;
                 }),
         std::string("checksum mismatch: passphrase wrong, expected a found ") + sum},
        {"unknown_cipher_11",
         mutated(aes, [](auto& key) { key.symmetricAlgorithm = fromWire<SymmetricAlgorithm>(11); }),
         "unknown symmetric algorithm: 11"},
        {"unknown_cipher_0",
         mutated(aes, [](auto& key) { key.symmetricAlgorithm = SymmetricAlgorithm::Plaintext; }),
         "unknown symmetric algorithm: 0"},
        {"legacy_usage_unknown_cipher",
         mutated(aes, [](auto& key) { key.s2kUsage = 12; }),
         "unknown symmetric algorithm: 12"},
        {"idea",
         mutated(aes, [](auto& key) { key.symmetricAlgorithm = SymmetricAlgorithm::Idea; }),
         "cannot recognise cipher"},
        {"safer",
         mutated(aes, [](auto& key) { key.symmetricAlgorithm = SymmetricAlgorithm::Safer; }),
         "cannot recognise cipher"},
        {"legacy_usage_idea",
         mutated(aes, [](auto& key) { key.s2kUsage = 1; }),
         "cannot recognise cipher"},
        {"s2k_type_2",
         mutated(aes, [](auto& key) { key.s2k->type = fromWire<S2kType>(2); }),
         "unknown S2K type: 2"},
        {"s2k_gnu_with_material",
         mutated(aes, [](auto& key) { key.s2k->type = S2kType::GnuExtension; }),
         "unknown S2K type: 101"},
        {"iv_of_wrong_length",
         mutated(aes, [](auto& key) { key.iv.resize(8); }),
         "Exception decrypting key"},
        {"specifier_missing",
         mutated(aes, [](auto& key) { key.s2k.reset(); }),
         "Exception decrypting key"},
        {"material_shorter_than_hash",
         mutated(aes, [](auto& key) { key.secretMaterial = crypto::SecretBytes(Bytes(5)); }),
         "Exception decrypting key"},
        {"ecdh_on_an_unknown_curve",
         mutated({},
                 [](auto& key) {
                     key.algorithm = PublicKeyAlgorithm::Ecdh;
                     key.curveOid = {0x2B, 0x81, 0x04, 0x00, 0x0A};  // secp256k1
                     key.kdf = EcdhKdf{HashAlgorithm::Sha256, SymmetricAlgorithm::Aes128};
                 }),
         "unknown elliptic curve: 1.3.132.0.10"},
        {"ecdh_on_the_signing_curve",
         mutated({},
                 [](auto& key) {
                     key.algorithm = PublicKeyAlgorithm::Ecdh;
                     key.curveOid = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x0F, 0x01};
                 }),
         "unknown elliptic curve: 1.3.6.1.4.1.11591.15.1"},
        {"ecdh_without_kdf_parameters",
         mutated({},
                 [](auto& key) {
                     key.algorithm = PublicKeyAlgorithm::Ecdh;
                     key.curveOid = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
                     key.fingerprint = Bytes(20, 1);
                 }),
         "Exception constructing key"},
        {"unknown_algorithm",
         mutated({}, [](auto& key) { key.algorithm = fromWire<PublicKeyAlgorithm>(99); }),
         "unknown public key algorithm encountered"},
        {"unusable_key",
         mutated({}, [](auto& key) { key.unusable = "unsupported key version: 5"; }),
         "unsupported key version: 5"},
        {"ed25519_value_cut_short",
         mutated({},
                 [](auto& key) {
                     key.algorithm = PublicKeyAlgorithm::Ed25519;
                     key.secretMaterial = crypto::SecretBytes(Bytes(31));
                 }),
         "Exception constructing key"},
        {"rsa_values_cut_short",
         mutated({},
                 [](auto& key) {
                     key.secretMaterial = crypto::SecretBytes(key.secretMaterial.prefix(300));
                 }),
         "Exception constructing key"},
        {"rsa_without_public_values",
         mutated({}, [](auto& key) { key.publicMpis.resize(1); }),
         "Exception constructing key"},
        {"rsa_zero_prime",
         [] {
             const auto& rsa = cryptotest::rsaKey();
             return secretKey(1, {rsa.n, rsa.e}, {rsa.d, {}, rsa.q, rsa.u}, {}, "");
         },
         "Exception constructing key"},
        {"elgamal_degenerate_prime",
         [] {
             return secretKey(16, {{2}, {2}, {1}}, {{5}}, {}, "");
         },
         "Exception constructing key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretKeyPacket key = c.key();
        EXPECT_EQ(failureText([&] { Unlocker("").unlock(key); }), c.text);
    }
}

TEST(Unlock, ElgamalAndDsaKeys) {
    const auto& elg = cryptotest::elgamalKey();
    Protection protection{4, 254, 7, 3, 2, 16, {}};
    for (std::uint8_t algorithm : {16, 20}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        auto key = Unlocker("").unlock(
            secretKey(algorithm, {elg.p, elg.g, elg.y}, {elg.x}, protection, ""));
        ASSERT_NE(key, nullptr);
        Bytes session = cryptotest::sessionData(7, Bytes(16, 0x31));
        auto [a, b] = elg.encrypt(session);
        PublicKeyEntry entry;
        entry.algorithm = PublicKeyAlgorithm::ElgamalEncryptOnly;
        entry.mpis = {a, b};
        crypto::SecretBytes recovered = key->recoverSessionData(entry);
        EXPECT_EQ(Bytes(recovered.view().begin(), recovered.view().end()), session);
    }
    auto dsa = Unlocker("").unlock(
        secretKey(17, {elg.p, {0x11}, elg.g, elg.y}, {{0x42, 0x43}}, protection, ""));
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(dsa->algorithm(), PublicKeyAlgorithm::Dsa);
}

// Signing keys unlock (their secret values are checked and dropped) and open nothing.
TEST(Unlock, SigningKeysOpenNothing) {
    const auto& rsa = cryptotest::rsaKey();
    PublicKeyEntry entry;
    entry.algorithm = PublicKeyAlgorithm::RsaEncryptSign;
    entry.mpis = {rsa.encrypt(cryptotest::sessionData(9, Bytes(32)))};

    struct Case {
        PublicKeyAlgorithm algorithm;
        Bytes values;
    };

    const Case cases[] = {
        {PublicKeyAlgorithm::Ecdsa, mpi(Bytes{0x42, 0x43})},
        {PublicKeyAlgorithm::EdDsaLegacy, mpi(Bytes(32, 0x42))},
        {PublicKeyAlgorithm::Ed25519, Bytes(32, 0x42)},
        {PublicKeyAlgorithm::Ed448, Bytes(57, 0x42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(wireOctet(c.algorithm)));
        SecretKeyPacket key;
        key.version = 4;
        key.algorithm = c.algorithm;
        key.secretMaterial = crypto::SecretBytes(c.values);
        auto unlocked = Unlocker("").unlock(key);
        ASSERT_NE(unlocked, nullptr);
        EXPECT_EQ(unlocked->algorithm(), c.algorithm);
        EXPECT_EQ(failureText([&] { unlocked->recoverSessionData(entry); }),
                  "a key of public-key algorithm " + std::to_string(wireOctet(c.algorithm)) +
                      " cannot open a session key of algorithm 1");
    }
}

}  // namespace
}  // namespace platform::openpgp
