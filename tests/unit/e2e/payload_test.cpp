// The payload inside the encryption: literal data joined, signatures collected, compressed
// data opened in place, objects without a place declined; the session key's cipher and the
// integrity protection of the encrypted data.
#include "support/message_builder.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;

const std::string kBody = "hello\r\n";
const Bytes kEntity = test::bytes("Content-Type: text/plain\r\n\r\n" + kBody);

std::string plainOutput(const std::string& body = kBody) {
    return std::string(test::kDefaultHeaders) +
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n\r\n" +
           body;
}

// A v4 signature whose issuer subpacket tells it apart.
Bytes signatureBody(std::uint8_t hash, std::uint64_t issuer, std::uint8_t publicKey = 1) {
    Bytes id;
    for (int i = 7; i >= 0; --i) {
        id.push_back(static_cast<std::uint8_t>(issuer >> (8 * i)));
    }
    return test::signatureV4Body(0x01,
                                 publicKey,
                                 hash,
                                 test::subpacket(2, {0x5F, 0, 0, 1}),
                                 test::subpacket(16, id),
                                 test::mpi({0x9A, 0xBC, 0xDE}));
}

Bytes signature(std::uint8_t hash, std::uint64_t issuer, std::uint8_t publicKey = 1) {
    return test::signaturePacket(signatureBody(hash, issuer, publicKey));
}

Bytes compressed(std::uint8_t algorithm, const Bytes& packets) {
    Bytes body = algorithm == 2   ? test::storedZlib(packets)
                 : algorithm == 1 ? test::storedDeflate(packets)
                                  : packets;
    return test::compressedPacket(algorithm, body);
}

// The filter's run on a payload encrypted with AES-128 for the RSA subkey.
testsupport::FilterRun runPayload(const Bytes& payload) {
    return test::runWithKeyring(test::rsaRing(), test::encryptedMessage(payload));
}

testsupport::FilterRun runSession(const Bytes& session, const Bytes& encrypted) {
    std::uint64_t subkey = test::keyIds(test::rsaRing()).at(1);
    Bytes packets = concat({test::rsaPkesk(test::rsaRing(), subkey, subkey, session), encrypted});
    return test::runWithKeyring(test::rsaRing(), test::pgpMimeMessage(test::armor(packets)));
}

struct Case {
    std::string name;
    testsupport::FilterRun run;
    int status;
    std::string out;
    std::string err;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run.status, c.status);
        EXPECT_EQ(c.run.out, c.out);
        EXPECT_EQ(c.run.err, c.err);
    }
}

Bytes nested(int levels, const Bytes& inner) {
    Bytes packets = inner;
    for (int i = 0; i < levels; ++i) {
        // Something before each inner compressed packet: a first packet that is compressed
        // data is declined on its own.
        packets = compressed(0, concat({test::onePassPacket(8, 1, 1), packets}));
    }
    return packets;
}

TEST(Payload, PlaintextAndDeclines) {
    const Bytes literal = test::literalPacket(kEntity);
    check({
        {"one literal", runPayload(literal), 0, plainOutput(), ""},
        {"two literals joined",
         runPayload(concat({test::literalPacket(test::bytes("Content-Type: text/plain\r\n\r\nhe")),
                            test::literalPacket(test::bytes("llo\r\n"))})),
         0,
         plainOutput(),
         ""},
        {"empty decrypted stream", runPayload({}), 0, plainOutput(""), ""},
        {"ZIP", runPayload(compressed(1, literal)), 0, plainOutput(), ""},
        {"compressed with empty content", runPayload(compressed(2, {})), 1, "", ""},
        {"compressed first inside compressed",
         runPayload(compressed(0, compressed(0, literal))),
         1,
         "",
         ""},
        {"marker inside", runPayload(concat({literal, test::markerPacket()})), 1, "", ""},
        {"signature outside the compressed packet is never read",
         runPayload(concat({compressed(2, literal), signature(8, 1)})),
         0,
         plainOutput(),
         ""},
        {"32 levels of compression", runPayload(nested(32, literal)), 0, plainOutput(), ""},
        {"33 levels of compression",
         runPayload(nested(33, literal)),
         1,
         "",
         "openpgp error: compressed data nested too deeply\n"},
        {"signature version 7",
         runPayload(concat({literal, test::signaturePacket(concat({{7}, signatureBody(8, 1)}))})),
         1,
         "",
         "openpgp error: unsupported version: 7\n"},
    });
}

TEST(Payload, SessionKeyAndEncryptedData) {
    const Bytes literal = test::literalPacket(kEntity);
    const Bytes key = test::bytes("fedcba9876543210");
    const Bytes key32 = test::bytes("0123456789abcdeffedcba9876543210");
    test::EncryptOptions unrepeated;
    unrepeated.repeatPrefix = false;
    test::EncryptOptions flipped;
    flipped.flipOctet = 30;
    check({
        {"algorithm 9 with a 16-octet key is AES-128",
         runSession(test::sessionData(9, key), test::seipdPacket(7, key, literal)),
         0,
         plainOutput(),
         ""},
        {"algorithm 5 (SAFER)",
         runSession(test::sessionData(5, key), test::seipdPacket(7, key, literal)),
         1,
         "",
         "openpgp error: cannot recognise cipher\n"},
        // Algorithm 0 ("plaintext") would make the body after the version octet the payload,
        // neither encrypted nor checked.
        {"algorithm 0 (plaintext)",
         runSession(test::sessionData(0, {}), test::seipdPacket(0, {}, literal)),
         1,
         "",
         "openpgp error: cannot recognise cipher\n"},
        {"algorithm 0 with a key",
         runSession(test::sessionData(0, key), test::seipdPacket(0, key, literal)),
         1,
         "",
         "openpgp error: cannot recognise cipher\n"},
        {"IDEA",
         runSession(test::sessionData(1, key), test::seipdPacket(1, key, literal)),
         0,
         plainOutput(),
         ""},
        {"Camellia-256 under ID 13",
         runSession(test::sessionData(13, key32), test::seipdPacket(13, key32, literal)),
         0,
         plainOutput(),
         ""},
        {"prefix that does not repeat",
         runSession(test::sessionData(7, key), test::seipdPacket(7, key, literal, unrepeated)),
         0,
         plainOutput(),
         ""},
        {"no integrity protection (tag 9)",
         runSession(test::sessionData(7, key), test::sedPacket(7, key, literal)),
         1,
         "",
         "openpgp error: message is not integrity protected\n"},
    });
    // A changed octet: a failure of its own (text of the implementation's choosing), nothing out.
    testsupport::FilterRun run =
        runSession(test::sessionData(7, key), test::seipdPacket(7, key, literal, flipped));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("openpgp error: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(Payload, SignaturesInPacketOrder) {
    const Bytes literal = test::literalPacket(kEntity);
    const Bytes signed1 = concat({test::onePassPacket(8, 1, 1), literal, signature(8, 1)});
    test::SignedResult plain, zlib;
    ASSERT_TRUE(test::readSignedResult(runPayload(signed1).out, plain));
    ASSERT_TRUE(test::readSignedResult(runPayload(compressed(2, signed1)).out, zlib));
    EXPECT_EQ(zlib.head, plain.head);
    EXPECT_EQ(zlib.entity, plain.entity);
    EXPECT_EQ(zlib.signatureBodies, plain.signatureBodies);
    EXPECT_EQ(plain.entity, test::text(kEntity));
    EXPECT_EQ(plain.signatureBodies, std::vector<std::string>{test::text(signatureBody(8, 1))});

    // Groups of two and one, the second holding an EdDSA (22) signature.
    test::SignedResult three;
    ASSERT_TRUE(test::readSignedResult(
        runPayload(concat({signature(8, 1), signature(8, 2), literal, signature(8, 3, 22)})).out,
        three));
    EXPECT_EQ(three.signatureBodies,
              (std::vector<std::string>{test::text(signatureBody(8, 1)),
                                        test::text(signatureBody(8, 2)),
                                        test::text(signatureBody(8, 3, 22))}));
}

}  // namespace
