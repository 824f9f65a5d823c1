#include "platform/openpgp/opening.h"

#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/openpgp/private_key_impl.h"
#include "support/crypto_test_support.h"

namespace platform::openpgp {
namespace {

using cryptotest::Bytes;
using cryptotest::concat;
using cryptotest::failureText;
using cryptotest::TrickleInput;

// Hands out fixed session data, so that opening is tested apart from the public-key step.
class FixedSessionKey final : public PrivateKey {
  public:
    explicit FixedSessionKey(Bytes session) : session_(std::move(session)) {}

    PublicKeyAlgorithm algorithm() const override { return PublicKeyAlgorithm::RsaEncryptSign; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry&) const override {
        return crypto::SecretBytes(session_);
    }

  private:
    Bytes session_;
};

PublicKeyEntry rsaEntry() {
    PublicKeyEntry entry;
    entry.algorithm = PublicKeyAlgorithm::RsaEncryptSign;
    entry.mpis = {{1}};
    return entry;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    }
    return out;
}

Bytes prefixFor(std::size_t blockSize) {
    Bytes prefix = pattern(blockSize, 0x90);
    prefix.push_back(prefix[blockSize - 2]);
    prefix.push_back(prefix[blockSize - 1]);
    return prefix;
}

struct Seipd {
    Bytes prefix;
    Bytes mdcHeader{0xD3, 0x14};
};

// A tag 18 body: version, then CFB (zero IV) over prefix, plaintext and the MDC packet.
Bytes seipdBody(std::uint8_t algorithm, const Bytes& key, const Bytes& plaintext, Seipd form = {}) {
    std::size_t blockSize = crypto::cipherBlockSize(fromWire<SymmetricAlgorithm>(algorithm));
    Bytes prefix = form.prefix.empty() ? prefixFor(blockSize) : form.prefix;
    Bytes hashed = concat({prefix, plaintext, form.mdcHeader});
    auto digest = crypto::sha1(hashed);
    Bytes data = concat({hashed, digest});
    crypto::CfbCipher cipher(fromWire<SymmetricAlgorithm>(algorithm), key, false);
    cipher.encrypt(data);
    return concat({Bytes{1}, data});
}

// A tag 9 body made by hand after RFC 4880 §13.9: CFB over the prefix, then a fresh CFB whose IV
// is ciphertext octets 3 to bs + 2.
Bytes sedBody(std::uint8_t algorithm, const Bytes& key, const Bytes& plaintext) {
    std::size_t blockSize = crypto::cipherBlockSize(fromWire<SymmetricAlgorithm>(algorithm));
    Bytes head = prefixFor(blockSize);
    crypto::CfbCipher first(fromWire<SymmetricAlgorithm>(algorithm), key, false);
    first.encrypt(head);
    Bytes rest = plaintext;
    crypto::CfbCipher second(fromWire<SymmetricAlgorithm>(algorithm), key, false);
    second.setIv(std::span(head).subspan(2, blockSize));
    second.encrypt(rest);
    return concat({head, rest});
}

struct Opened {
    std::unique_ptr<DecryptedData> data;
    Bytes plaintext;
};

Opened open(
    std::uint8_t tag, const Bytes& session, Bytes body, std::size_t step, std::size_t readSize) {
    EncryptedData data{fromWire<PacketTag>(tag),
                       std::make_unique<TrickleInput>(std::move(body), step)};
    FixedSessionKey key(session);
    Opened opened;
    opened.data = openEntry(rsaEntry(), key, data);
    opened.plaintext = cryptotest::readAll(opened.data->stream(), readSize);
    return opened;
}

const std::size_t kSteps[] = {1, 2, 3, 7, 64, 4096, 65536, 1 << 20};

TEST(Opening, IntegrityProtectedRoundTripUnderEveryCipher) {
    struct Case {
        std::uint8_t algorithm;
        std::size_t keyLength;
    };

    const Case cases[] = {{2, 24},
                          {2, 16},
                          {3, 16},
                          {4, 16},
                          {6, 8},
                          {7, 16},
                          {8, 24},
                          {9, 32},
                          {9, 16},
                          {7, 32},
                          {10, 32}};
    Bytes plaintext = pattern(70000, 3);  // crosses the 64 KiB decryption block
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.algorithm) + "/" + std::to_string(c.keyLength));
        Bytes key = pattern(c.keyLength, 0x21);
        Bytes body = seipdBody(c.algorithm, key, plaintext);
        Opened opened = open(18, cryptotest::sessionData(c.algorithm, key), body, 65536, 8192);
        EXPECT_EQ(opened.plaintext, plaintext);
        EXPECT_TRUE(opened.data->integrityProtected());
        EXPECT_NO_THROW(opened.data->verify());
    }
}

TEST(Opening, IntegrityProtectedReadSizeSweep) {
    Bytes key = pattern(32, 7);
    for (std::size_t size : {0, 1, 21, 22, 23, 1000, 65535, 65536, 65537, 200000}) {
        Bytes plaintext = pattern(size, 11);
        Bytes body = seipdBody(9, key, plaintext);
        for (std::size_t step : kSteps) {
            for (std::size_t readSize : {1, 5, 4096, 65536}) {
                if (size > 1000 && (step < 7 || readSize < 7)) {
                    continue;  // keeps the sweep quick; the small sizes cover short reads
                }
                SCOPED_TRACE(std::to_string(size) + " " + std::to_string(step) + " " +
                             std::to_string(readSize));
                Opened opened = open(18, cryptotest::sessionData(9, key), body, step, readSize);
                EXPECT_EQ(opened.plaintext, plaintext);
                EXPECT_NO_THROW(opened.data->verify());
            }
        }
    }
}

TEST(Opening, ModificationIsDetected) {
    Bytes key = pattern(16, 1);
    Bytes plaintext = pattern(1000, 2);
    Bytes body = seipdBody(7, key, plaintext);
    // Offsets in the body: 0 version, 1..18 prefix, 19..1018 data, 1019..1020 header, then hash.
    for (std::size_t at : {std::size_t{1},
                           std::size_t{17},
                           std::size_t{18},
                           std::size_t{500},
                           std::size_t{1019},
                           std::size_t{1020},
                           std::size_t{1030},
                           body.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes tampered = body;
        tampered[at] ^= 0x40;
        Opened opened = open(18, cryptotest::sessionData(7, key), tampered, 4096, 4096);
        EXPECT_EQ(failureText([&] { opened.data->verify(); }),
                  "modification detection code mismatch");
        EXPECT_EQ(failureText([&] { opened.data->verify(); }),
                  "modification detection code mismatch");
    }
    Bytes wrongHeader = seipdBody(7, key, plaintext, {{}, {0xD3, 0x15}});
    Opened opened = open(18, cryptotest::sessionData(7, key), wrongHeader, 4096, 4096);
    EXPECT_EQ(opened.plaintext, plaintext);
    EXPECT_EQ(failureText([&] { opened.data->verify(); }), "modification detection code mismatch");
}

TEST(Opening, VerifyDrainsWhatWasNotRead) {
    Bytes key = pattern(16, 1);
    Bytes plaintext = pattern(300000, 2);
    EncryptedData data{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                       std::make_unique<TrickleInput>(seipdBody(7, key, plaintext), 4096)};
    FixedSessionKey session(cryptotest::sessionData(7, key));
    auto opened = openEntry(rsaEntry(), session, data);
    Bytes some(100);
    ASSERT_EQ(opened->stream().read(some), 100u);
    EXPECT_NO_THROW(opened->verify());
    EXPECT_NO_THROW(opened->verify());
    EXPECT_EQ(opened->stream().read(some), 0u);
}

TEST(Opening, PrefixRepetitionIsNotChecked) {
    Bytes key = pattern(16, 1);
    Bytes prefix = prefixFor(16);
    prefix[16] ^= 1;
    prefix[17] ^= 1;
    Bytes plaintext = pattern(50, 9);
    Opened opened =
        open(18, cryptotest::sessionData(7, key), seipdBody(7, key, plaintext, {prefix}), 7, 7);
    EXPECT_EQ(opened.plaintext, plaintext);
    EXPECT_NO_THROW(opened.data->verify());
}

TEST(Opening, ShortIntegrityProtectedData) {
    Bytes key = pattern(16, 1);
    Bytes session = cryptotest::sessionData(7, key);
    // Decrypted lengths: the prefix is 18 octets for AES, the MDC packet 22.
    for (std::size_t length : {0, 1, 21, 22, 39}) {
        SCOPED_TRACE(length);
        Bytes body = concat({Bytes{1}, pattern(length, 5)});
        EncryptedData data{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                           std::make_unique<TrickleInput>(body, 3)};
        FixedSessionKey fixed(session);
        try {
            openEntry(rsaEntry(), fixed, data);
            ADD_FAILURE() << "opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message().value_or(""), "Exception starting decryption");
            EXPECT_NE(failure.cause(), nullptr);
        }
    }
    EncryptedData noVersion{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                            std::make_unique<TrickleInput>(Bytes{}, 3)};
    FixedSessionKey fixed(session);
    EXPECT_EQ(failureText([&] { openEntry(rsaEntry(), fixed, noVersion); }),
              "Exception starting decryption");
    // Prefix and MDC alone: an empty plaintext.
    Opened opened = open(18, session, seipdBody(7, key, {}), 1, 1);
    EXPECT_TRUE(opened.plaintext.empty());
    EXPECT_NO_THROW(opened.data->verify());
}

TEST(Opening, OpenPgpCfbWithResync) {
    struct Case {
        std::uint8_t algorithm;
        std::size_t keyLength;
    };

    for (Case c : {Case{3, 16}, Case{9, 32}, Case{2, 24}, Case{10, 32}}) {
        Bytes key = pattern(c.keyLength, 0x44);
        Bytes session = cryptotest::sessionData(c.algorithm, key);
        for (std::size_t size : {0, 1, 5, 100, 70000}) {
            Bytes plaintext = pattern(size, 0x17);
            Bytes body = sedBody(c.algorithm, key, plaintext);
            for (std::size_t step : kSteps) {
                SCOPED_TRACE(std::to_string(c.algorithm) + " " + std::to_string(size) + " " +
                             std::to_string(step));
                Opened opened = open(9, session, body, step, step < 7 ? 3 : 4096);
                EXPECT_EQ(opened.plaintext, plaintext);
                EXPECT_FALSE(opened.data->integrityProtected());
                EXPECT_NO_THROW(opened.data->verify());
            }
        }
        Bytes tooShort = sedBody(c.algorithm, key, {});
        tooShort.pop_back();
        EXPECT_EQ(failureText([&] { open(9, session, tooShort, 1, 1); }),
                  "Exception starting decryption");
    }
}

// Counts the reads of the stream it wraps; the count outlives the stream, which a failed
// opening may already have destroyed.
class CountedInput final : public platform::io::InputStream {
  public:
    CountedInput(std::unique_ptr<platform::io::InputStream> inner,
                 std::shared_ptr<std::size_t> reads)
        : inner_(std::move(inner)), reads_(std::move(reads)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        ++*reads_;
        return inner_->read(out);
    }

  private:
    std::unique_ptr<platform::io::InputStream> inner_;
    std::shared_ptr<std::size_t> reads_;
};

TEST(Opening, SessionFailures) {
    Bytes good = cryptotest::sessionData(9, Bytes(32, 1));
    Bytes badSum = good;
    badSum.back() ^= 1;

    struct Case {
        const char* name;
        Bytes session;
        std::string text;
    };

    const Case cases[] = {
        {"checksum", badSum, "key checksum failed"},
        {"empty", {}, "key checksum failed"},
        {"two_octets", {0, 0}, "key checksum failed"},
        {"safer", cryptotest::sessionData(5, Bytes(16)), "cannot recognise cipher"},
        {"high_id", cryptotest::sessionData(200, Bytes(16)), "cannot recognise cipher"},
        {"aes_17_octets", cryptotest::sessionData(7, Bytes(17)), "Exception starting decryption"},
        {"cast5_32_octets", cryptotest::sessionData(3, Bytes(32)), "Exception starting decryption"},
        {"aes_no_key", cryptotest::sessionData(9, {}), "Exception starting decryption"},
    };
    for (std::uint8_t tag : {9, 18}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(tag) + " " + c.name);
            auto reads = std::make_shared<std::size_t>(0);
            EncryptedData data{fromWire<PacketTag>(tag),
                               std::make_unique<CountedInput>(
                                   std::make_unique<TrickleInput>(pattern(100, 1), 100), reads)};
            FixedSessionKey key(c.session);
            try {
                openEntry(rsaEntry(), key, data);
                ADD_FAILURE() << "opened";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.message().value_or(""), c.text);
                if (c.text == "Exception starting decryption") {
                    EXPECT_NE(failure.cause(), nullptr);
                } else if (c.text == "key checksum failed" || tag == 9) {
                    EXPECT_EQ(*reads, 0u);
                } else {
                    // Tag 18: its version octet alone, which tells whether the packet names
                    // its own cipher (version 2) or takes the session's (version 1).
                    EXPECT_EQ(*reads, 1u);
                }
            }
        }
    }
}

// Algorithm 0 ("plaintext", RFC 9580 §9.3) would hand the encrypted data's body on as it
// stands: refused with the session key, before the data is read, and by the opening itself.
TEST(Opening, AlgorithmZeroIsRefused) {
    for (std::uint8_t tag : {9, 18}) {
        for (const Bytes& key : {Bytes{}, Bytes(16, 9)}) {
            SCOPED_TRACE(std::to_string(tag) + " " + std::to_string(key.size()));
            auto reads = std::make_shared<std::size_t>(0);
            EncryptedData data{fromWire<PacketTag>(tag),
                               std::make_unique<CountedInput>(
                                   std::make_unique<TrickleInput>(pattern(100, 1), 100), reads)};
            FixedSessionKey session(cryptotest::sessionData(0, key));
            EXPECT_EQ(failureText([&] { openEntry(rsaEntry(), session, data); }),
                      "cannot recognise cipher");
            EXPECT_EQ(*reads, 0u);

            EncryptedData again{
                fromWire<PacketTag>(tag),
                std::make_unique<TrickleInput>(concat({Bytes{1}, pattern(100, 1)}), 7)};
            SessionKey plaintext{SymmetricAlgorithm::Plaintext, crypto::SecretBytes(key)};
            EXPECT_EQ(failureText([&] { openEncryptedData(plaintext, again); }),
                      "cannot recognise cipher");
        }
    }
}

// Must not be asked: the entry is refused on what it says in the clear.
class UnusedKey final : public PrivateKey {
  public:
    PublicKeyAlgorithm algorithm() const override { return PublicKeyAlgorithm::X25519; }

    crypto::SecretBytes recoverSessionData(const PublicKeyEntry&) const override {
        ADD_FAILURE() << "the private key was used";
        return crypto::SecretBytes(Bytes(16));
    }
};

// RFC 9580 §5.1.6, §5.1.7: a version 3 X25519 or X448 entry names its cipher outside the key
// wrap, where nothing authenticates it, and only AES may stand there.
TEST(Opening, X25519AndX448EntriesNameAesInTheClear) {
    UnusedKey key;
    for (PublicKeyAlgorithm algorithm : {PublicKeyAlgorithm::X25519, PublicKeyAlgorithm::X448}) {
        for (std::uint8_t cipher : {0, 1, 2, 3, 6, 10, 11, 13, 99}) {
            SCOPED_TRACE(std::to_string(wireOctet(algorithm)) + " " + std::to_string(cipher));
            PublicKeyEntry entry;
            entry.version = 3;
            entry.algorithm = algorithm;
            entry.clearCipher = fromWire<SymmetricAlgorithm>(cipher);
            EncryptedData data{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                               std::make_unique<TrickleInput>(Bytes(100), 100)};
            EXPECT_EQ(
                failureText([&] { openEntry(entry, key, data); }),
                "cipher of an X25519 or X448 session key is not AES: " + std::to_string(cipher));
        }
    }
    // AES of each size opens.
    for (std::uint8_t cipher : {7, 8, 9}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        Bytes sessionKey = pattern(16 + 8 * (cipher - 7), 0x2B);
        PublicKeyEntry entry;
        entry.version = 3;
        entry.algorithm = PublicKeyAlgorithm::X25519;
        entry.clearCipher = fromWire<SymmetricAlgorithm>(cipher);
        FixedSessionKey fixed(sessionKey);
        Bytes plaintext = pattern(40, 0x11);
        EncryptedData data{
            PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
            std::make_unique<TrickleInput>(seipdBody(cipher, sessionKey, plaintext), 64)};
        auto opened = openEntry(entry, fixed, data);
        EXPECT_EQ(cryptotest::readAll(opened->stream(), 4096), plaintext);
        EXPECT_NO_THROW(opened->verify());
    }
}

TEST(Opening, OnlyEntriesOfEncryptionAlgorithms) {
    FixedSessionKey key(cryptotest::sessionData(9, Bytes(32)));
    for (std::uint8_t algorithm : {3, 17, 19, 22, 27, 99}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        PublicKeyEntry entry = rsaEntry();
        entry.algorithm = fromWire<PublicKeyAlgorithm>(algorithm);
        EncryptedData data{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                           std::make_unique<TrickleInput>(Bytes(100), 100)};
        EXPECT_EQ(failureText([&] { openEntry(entry, key, data); }),
                  "unknown asymmetric algorithm: " + std::to_string(algorithm));
    }
}

TEST(Opening, RealRsaKeyEndToEnd) {
    const auto& rsa = cryptotest::rsaKey();
    auto key = makeRsaKey(PublicKeyAlgorithm::RsaEncryptSign,
                          rsa.n,
                          rsa.e,
                          crypto::SecretBytes(rsa.d),
                          crypto::SecretBytes(rsa.p),
                          crypto::SecretBytes(rsa.q),
                          crypto::SecretBytes(rsa.u));
    Bytes sessionKey = pattern(32, 0x3C);
    PublicKeyEntry entry = rsaEntry();
    entry.mpis = {rsa.encrypt(cryptotest::sessionData(9, sessionKey))};
    Bytes plaintext = cryptotest::bytes(
        "\xcb\x0b"
        "b\x00\x00\x00\x00\x00hello");
    EncryptedData data{PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
                       std::make_unique<TrickleInput>(seipdBody(9, sessionKey, plaintext), 64)};
    auto opened = openEntry(entry, *key, data);
    EXPECT_EQ(cryptotest::readAll(opened->stream(), 4096), plaintext);
    EXPECT_NO_THROW(opened->verify());
}

}  // namespace
}  // namespace platform::openpgp
