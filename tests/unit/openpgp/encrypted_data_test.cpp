// Opening SEIPD version 2 and AEAD encrypted data (tag 20) with a session key: the RFC 9580
// samples, round trips through the test-side encryptor at chunk boundaries and read sizes, and
// every way of spoiling the data.
#include "platform/openpgp/encrypted_data.h"

#include "packet_test_streams.h"
#include "platform/core/failure.h"
#include "support/message_builder.h"

#include <gtest/gtest.h>

namespace platform::openpgp {
namespace {

using test::Bytes;
using test::concat;

Bytes fromHex(std::string_view hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
    }
    return out;
}

// The body of the one packet `packet` holds (new format, as the builder writes it).
Bytes bodyOf(const Bytes& packet) {
    std::vector<Bytes> packets = test::splitPackets(packet);
    Bytes whole = packets.at(0);
    std::size_t headerLength = whole[1] < 192 ? 2 : whole[1] < 224 ? 3 : 6;
    return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(headerLength), whole.end());
}

struct Result {
    Bytes plaintext;
    std::string failure;  // empty: the data opened, read and verified
};

Result openAndRead(PacketTag tag,
                   const SessionKey& session,
                   const Bytes& body,
                   std::size_t trickle = 1 << 20,
                   std::size_t readSize = 4096) {
    Result result;
    try {
        EncryptedData data{tag, std::make_unique<test::TrickleInput>(body, trickle)};
        std::unique_ptr<DecryptedData> opened = openEncryptedData(session, data);
        Bytes buffer(readSize);
        while (std::size_t n = opened->stream().read(buffer)) {
            result.plaintext.insert(result.plaintext.end(),
                                    buffer.begin(),
                                    buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        opened->verify();
    } catch (const Failure& failure) {
        result.failure = failure.message().value_or("<no message>");
    }
    return result;
}

std::string openAndReadFailure(PacketTag, EncryptedData& data) {
    try {
        openEncryptedData(SessionKey{SymmetricAlgorithm::Aes128, crypto::SecretBytes(16)}, data);
    } catch (const Failure& failure) {
        return failure.message().value_or("");
    }
    return "<opened>";
}

SessionKey v6Key(const Bytes& key) {
    return SessionKey{std::nullopt, crypto::SecretBytes(key)};
}

SessionKey v3Key(SymmetricAlgorithm algorithm, const Bytes& key) {
    return SessionKey{algorithm, crypto::SecretBytes(key)};
}

constexpr PacketTag kSeipd = PacketTag::SymmetricallyEncryptedIntegrityProtectedData;
constexpr PacketTag kAead = PacketTag::AeadEncryptedData;

// RFC 9580 Appendix A (AEAD-EAX, -OCB, -GCM samples): "Hello, world!" in a literal data packet
// and a padding packet, AES-128, chunk size octet 6, one chunk and the final tag.
TEST(EncryptedData, Rfc9580Samples) {
    const Bytes plaintext =
        fromHex("cb 13 62 00 00 00 00 00 48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21");

    struct Sample {
        const char* name;
        const char* sessionKey;
        const char* body;
        const char* padding;
    };

    const Sample samples[] = {
        {"eax",
         "3881bafe985412459b86c36f98cb9a5e",
         "02070106 9ff90e3b321964f3a42913c8dcc661932501522 7efb7eaeaa49f04c2e674175d"
         "4a3d226ed6afcb9ca9ac122c1470e11c63d4c0ab241c6a938ad48bf99a5a99b90bba8325de"
         "61047540258ab7959a95ad051dda96eb 15431dfef5f5e2255ca78261546e339a",
         "d50eae5bf0cd6705500355816cb0c8ff"},
        {"ocb",
         "28e79ab82397d3c63de24ac217d7b791",
         "02070206 20a661f731fc9a3032b5623326027e3a5d8db5748ebeff0b0c5910d09ecdd641"
         "ff9fd38562758035bc49754ce1bf3fffa7dad0a3b8104f5133cf42a4100a83eef4ca1b4801"
         "a8846bf42bcda7c8ce9d65e212f301cb cd98fdcade694a877ad4247323f6e857",
         "d50eae6aa1649b56aa835b2613902bd2"},
        {"gcm",
         "1936fc8568980274bb900d8319360c77",
         "02070306 fcb94490bcb98bbdc9d106c6090266940f72e89edc21b5596b1576b101ed0f9f"
         "fc6fc6d65bbfd24dcd0790966e6d1e85a30053784cb1d8b6a0699ef12155a7b2ad6258531b"
         "57651fd7777912fa95e35d9b40216f69 a4c248db28ff4331f1632907399e6ff9",
         "d50e1ce2269a9eddef81032172b7ed7c"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        Bytes body = fromHex(s.body);
        ASSERT_EQ(body.size(), 4u + 32 + 37 + 16 + 16);
        Bytes expected = concat({plaintext, fromHex(s.padding)});
        for (std::size_t readSize : test::kReadSizes) {
            Result r = openAndRead(kSeipd, v6Key(fromHex(s.sessionKey)), body, 7, readSize);
            EXPECT_EQ(r.failure, "");
            EXPECT_EQ(r.plaintext, expected);
        }
        // A version 3 entry's cipher octet plays no part: the packet names its cipher.
        EXPECT_EQ(
            openAndRead(kSeipd, v3Key(SymmetricAlgorithm::Aes256, fromHex(s.sessionKey)), body)
                .plaintext,
            expected);
        Bytes wrongKey = fromHex(s.sessionKey);
        wrongKey[0] ^= 1;
        Result wrong = openAndRead(kSeipd, v6Key(wrongKey), body);
        EXPECT_EQ(wrong.failure, "authentication tag mismatch");
        EXPECT_TRUE(wrong.plaintext.empty());
    }
}

Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return out;
}

struct Form {
    const char* name;
    PacketTag tag;
    std::uint8_t cipher;
    std::uint8_t mode;
    std::size_t keySize;
};

const Form kForms[] = {
    {"seipd2 aes128 ocb", kSeipd, 7, 2, 16},
    {"seipd2 aes256 eax", kSeipd, 9, 1, 32},
    {"seipd2 aes192 gcm", kSeipd, 8, 3, 24},
    {"seipd2 camellia256 ocb", kSeipd, 13, 2, 32},
    {"aead aes128 ocb", kAead, 7, 2, 16},
    {"aead aes256 eax", kAead, 9, 1, 32},
    {"aead camellia128 eax", kAead, 11, 1, 16},
};

Bytes build(const Form& f, const Bytes& key, const Bytes& payload, const test::AeadOptions& o) {
    return f.tag == kSeipd ? bodyOf(test::seipdV2Packet(f.cipher, f.mode, key, payload, o))
                           : bodyOf(test::aeadPacket(f.cipher, f.mode, key, payload, o));
}

SessionKey sessionFor(const Form& f, const Bytes& key) {
    return v3Key(fromWire<SymmetricAlgorithm>(f.cipher), key);
}

// The fixed fields before the chunks: version, cipher, mode, chunk octet, then the salt (32)
// or the IV (15 for OCB, 16 for EAX).
std::size_t fixedFields(const Form& f) {
    return 4 + (f.tag == kSeipd ? 32 : f.mode == 2 ? 15 : 16);
}

TEST(EncryptedData, RoundTripsAtChunkBoundaries) {
    test::AeadOptions options;
    options.chunkOctet = 0;  // 64-octet chunks
    for (const Form& f : kForms) {
        Bytes key = pattern(f.keySize);
        for (std::size_t size : {0, 1, 15, 16, 63, 64, 65, 128, 300}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size));
            Bytes payload = pattern(size);
            Bytes body = build(f, key, payload, options);
            for (std::size_t trickle : {1, 5, 64, 4096}) {
                Result r = openAndRead(f.tag, sessionFor(f, key), body, trickle, 33);
                EXPECT_EQ(r.failure, "");
                EXPECT_EQ(r.plaintext, payload);
            }
        }
    }
}

TEST(EncryptedData, LargerChunksAndTheLargestOctets) {
    Bytes payload = pattern(300000);
    Bytes key = pattern(16);
    test::AeadOptions options;
    for (std::uint8_t octet : {10, 16}) {
        SCOPED_TRACE(static_cast<int>(octet));
        options.chunkOctet = octet;
        Bytes body = bodyOf(test::seipdV2Packet(7, 2, key, payload, options));
        EXPECT_EQ(openAndRead(kSeipd, v6Key(key), body, 70000).plaintext, payload);
    }
    // 21 (128 MiB) for tag 20, as older RNP wrote; its chunk is held only as far as it goes.
    options.chunkOctet = 21;
    Bytes body = bodyOf(test::aeadPacket(7, 1, key, payload, options));
    EXPECT_EQ(openAndRead(kAead, v3Key(SymmetricAlgorithm::Aes128, key), body).plaintext, payload);
}

// Cut anywhere: never success, and what was handed on before the failure is whole chunks.
TEST(EncryptedData, TruncationAtAnyOffsetFails) {
    test::AeadOptions options;
    Bytes payload = pattern(200);
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        Bytes key = pattern(f.keySize);
        Bytes body = build(f, key, payload, options);
        for (std::size_t cut = 1; cut <= body.size(); ++cut) {
            SCOPED_TRACE(cut);
            Bytes shorter(body.begin(), body.end() - static_cast<std::ptrdiff_t>(cut));
            Result r = openAndRead(f.tag, sessionFor(f, key), shorter, 1 << 20, 50);
            // Cut inside the fixed fields, the data cannot start; behind them, every tag that
            // should follow is missing.
            EXPECT_EQ(r.failure,
                      shorter.size() >= fixedFields(f) ? "authentication tag mismatch"
                                                       : "Exception starting decryption");
            EXPECT_EQ(r.plaintext.size() % 64, 0u);
            EXPECT_TRUE(std::equal(r.plaintext.begin(), r.plaintext.end(), payload.begin()));
        }
    }
}

// One flipped octet anywhere in the chunks and tags: a mismatch, and nothing of the chunk it
// lies in or of later ones handed on.
TEST(EncryptedData, AnyFlippedOctetFails) {
    Bytes payload = pattern(200);
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        Bytes key = pattern(f.keySize);
        std::size_t sealedSize = build(f, key, payload, {}).size() - fixedFields(f);
        for (std::size_t at = 0; at < sealedSize; ++at) {
            SCOPED_TRACE(at);
            test::AeadOptions options;
            options.flipOctet = at;
            Result r = openAndRead(f.tag, sessionFor(f, key), build(f, key, payload, options));
            EXPECT_EQ(r.failure, "authentication tag mismatch");
            EXPECT_LE(r.plaintext.size(), at / (64 + 16) * 64);
        }
        test::AeadOptions finalFlip;
        finalFlip.flipFinalTag = true;
        Result r = openAndRead(f.tag, sessionFor(f, key), build(f, key, payload, finalFlip));
        EXPECT_EQ(r.failure, "authentication tag mismatch");
    }
}

// A mismatch is final: reading on after it hands on nothing, neither the last chunk whose own
// tag matched before its final tag did not, nor a chunk decrypted again.
TEST(EncryptedData, NothingIsHandedOnAfterAMismatch) {
    Bytes payload = pattern(200);
    for (const Form& f : kForms) {
        for (bool finalTag : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (finalTag ? " final tag" : " chunk"));
            Bytes key = pattern(f.keySize);
            test::AeadOptions options;
            options.chunkOctet = 6;  // one chunk, the last
            options.flipFinalTag = finalTag;
            if (!finalTag) {
                options.flipOctet = 3;
            }
            EncryptedData data{
                f.tag,
                std::make_unique<test::TrickleInput>(build(f, key, payload, options), 1 << 20)};
            std::unique_ptr<DecryptedData> opened = openEncryptedData(sessionFor(f, key), data);
            Bytes buffer(4096);
            EXPECT_THROW(static_cast<void>(opened->stream().read(buffer)), Failure);
            for (int again = 0; again < 2; ++again) {
                std::size_t handed = 0;
                EXPECT_THROW(handed = opened->stream().read(buffer), Failure);
                EXPECT_EQ(handed, 0u);
            }
            EXPECT_THROW(opened->verify(), Failure);
        }
    }
}

// Pass 2 tries key after key on the same data: a failed opening leaves it whole for the next.
TEST(EncryptedData, AFailedOpeningLeavesTheDataForTheNextKey) {
    Bytes key = pattern(16);
    Bytes payload = pattern(150);

    struct Attempt {
        const char* name;
        PacketTag tag;
        Bytes body;
        SessionKey wrong;
    };

    Attempt attempts[] = {
        {"tag 20, a key the cipher rejects",
         kAead,
         bodyOf(test::aeadPacket(7, 2, key, payload)),
         v3Key(SymmetricAlgorithm::Aes128, pattern(17))},
        {"tag 20, a version 6 key",
         kAead,
         bodyOf(test::aeadPacket(7, 1, key, payload)),
         v6Key(key)},
        {"SEIPD v1, an unknown cipher",
         kSeipd,
         bodyOf(test::seipdPacket(7, key, payload)),
         v3Key(fromWire<SymmetricAlgorithm>(200), key)},
    };
    for (Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        EncryptedData data{a.tag, std::make_unique<test::TrickleInput>(a.body, 3)};
        EXPECT_THROW(openEncryptedData(a.wrong, data), Failure);
        std::unique_ptr<DecryptedData> opened =
            openEncryptedData(v3Key(SymmetricAlgorithm::Aes128, key), data);
        EXPECT_EQ(test::readAllWith(opened->stream(), 7), payload);
        EXPECT_NO_THROW(opened->verify());
        // The body now belongs to the opened data.
        EXPECT_EQ(openAndReadFailure(a.tag, data), "encrypted data opened twice");
    }
}

TEST(EncryptedData, FieldsThatRefuse) {
    Bytes key = pattern(16);
    Bytes payload = pattern(10);
    auto v2 = [&](test::AeadOptions o) {
        return openAndRead(kSeipd, v6Key(key), bodyOf(test::seipdV2Packet(7, 2, key, payload, o)))
            .failure;
    };
    auto aead = [&](test::AeadOptions o, std::uint8_t mode = 2) {
        return openAndRead(kAead,
                           v3Key(SymmetricAlgorithm::Aes128, key),
                           bodyOf(test::aeadPacket(7, mode, key, payload, o)))
            .failure;
    };
    test::AeadOptions o;
    o.version = 3;
    EXPECT_EQ(v2(o), "unsupported encrypted data version: 3");
    o.version = 2;
    EXPECT_EQ(aead(o), "unsupported encrypted data version: 2");
    o = {};
    o.chunkOctet = 17;
    EXPECT_EQ(v2(o), "unsupported AEAD chunk size: 17");
    o.chunkOctet = 16;
    EXPECT_EQ(v2(o), "");
    o.chunkOctet = 22;
    EXPECT_EQ(aead(o), "unsupported AEAD chunk size: 22");
    o = {};
    EXPECT_EQ(aead(o, 3), "unsupported AEAD algorithm: 3");
    Bytes tripleDes = bodyOf(test::seipdV2Packet(7, 2, key, payload));
    tripleDes[1] = 2;
    EXPECT_EQ(openAndRead(kSeipd, v6Key(key), tripleDes).failure, "unsupported AEAD cipher: 2");
    Bytes safer = tripleDes;
    safer[1] = 5;
    EXPECT_EQ(openAndRead(kSeipd, v6Key(key), safer).failure, "cannot recognise cipher");
    // A version 6 entry's key names no cipher: only SEIPD version 2 data can take it.
    EXPECT_EQ(openAndRead(kAead, v6Key(key), bodyOf(test::aeadPacket(7, 2, key, payload))).failure,
              "session key without cipher for encrypted data that names none");
    Bytes mode4 = bodyOf(test::seipdV2Packet(7, 2, key, payload));
    mode4[2] = 4;
    EXPECT_EQ(openAndRead(kSeipd, v6Key(key), mode4).failure, "unsupported AEAD algorithm: 4");
    EXPECT_EQ(openAndRead(kSeipd, v6Key(key), {9}).failure,
              "unsupported encrypted data version: 9");
}

// Data cut inside its fixed fields cannot start; the cause names what is missing.
TEST(EncryptedData, FixedFieldsCutShortNameTheirCause) {
    struct Case {
        const char* name;
        PacketTag tag;
        Bytes body;
        const char* cause;
    };

    const Case cases[] = {
        {"tag 18 without version", kSeipd, {}, "encrypted data without version"},
        {"tag 20 without version", kAead, {}, "encrypted data without version"},
        {"tag 20 fields", kAead, {1, 7, 2}, "AEAD encrypted data shorter than its fixed fields"},
        {"SEIPD v2 fields", kSeipd, {2, 7}, "AEAD encrypted data shorter than its fixed fields"},
        {"SEIPD v2 salt",
         kSeipd,
         concat({{2, 7, 2, 6}, Bytes(31)}),
         "SEIPD data shorter than its salt"},
        {"tag 20 OCB IV",
         kAead,
         concat({{1, 7, 2, 6}, Bytes(14)}),
         "AEAD encrypted data shorter than its initialisation vector"},
        {"tag 20 EAX IV",
         kAead,
         concat({{1, 7, 1, 6}, Bytes(15)}),
         "AEAD encrypted data shorter than its initialisation vector"},
        {"SEIPD v1 prefix",
         kSeipd,
         concat({{1}, Bytes(17 + 21)}),
         "integrity protected data shorter than its prefix and modification detection code"},
        {"tag 9 prefix",
         PacketTag::SymmetricallyEncryptedData,
         Bytes(17),
         "encrypted data shorter than its prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptedData data{c.tag, std::make_unique<test::TrickleInput>(c.body, 1 << 20)};
        try {
            openEncryptedData(v3Key(SymmetricAlgorithm::Aes128, pattern(16)), data);
            ADD_FAILURE() << "opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message().value_or(""), "Exception starting decryption");
            ASSERT_NE(failure.cause(), nullptr);
            EXPECT_EQ(failure.cause()->message().value_or(""), c.cause);
        }
    }
}

}  // namespace
}  // namespace platform::openpgp
