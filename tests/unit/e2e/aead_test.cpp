// Authenticated encryption end to end through the filter binary: SEIPD version 2 and the AEAD
// encrypted data packet (tag 20) to an RSA key (a version 3 session key packet), tampered and
// cut forms, padding packets, and today's signature packets carried into the signed result.
#include "support/message_builder.h"

#include <gtest/gtest.h>

namespace {

using test::Bytes;
using test::concat;

const std::string kBody = "hello, authenticated\r\n";
const Bytes kEntity = test::bytes("Content-Type: text/plain\r\n\r\n" + kBody);
const Bytes kKey = test::bytes("0123456789abcdef");  // AES-128

std::string plainOutput() {
    return std::string(test::kDefaultHeaders) +
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n\r\n" +
           kBody;
}

// The message: a version 3 RSA entry for the subkey of rsaRing(), then `encrypted`.
testsupport::FilterRun run(const Bytes& encrypted, const Bytes& before = {}) {
    std::uint64_t subkey = test::keyIds(test::rsaRing()).at(1);
    Bytes session = test::sessionData(7, kKey);
    Bytes packets =
        concat({before, test::rsaPkesk(test::rsaRing(), subkey, subkey, session), encrypted});
    return test::runWithKeyring(test::rsaRing(), test::pgpMimeMessage(test::armor(packets)));
}

struct Case {
    std::string name;
    Bytes encrypted;
    std::string err;  // empty: decrypts to plainOutput()
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FilterRun r = run(c.encrypted);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, plainOutput());
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
}

test::AeadOptions smallChunks() {
    test::AeadOptions o;
    o.chunkOctet = 0;  // 64 octets: the literal packet spans several chunks
    return o;
}

TEST(Aead, DecryptsBothPacketKinds) {
    const Bytes literal = test::literalPacket(kEntity);
    check({
        {"SEIPD v2 OCB", test::seipdV2Packet(7, 2, kKey, literal), ""},
        {"SEIPD v2 EAX, 64-octet chunks",
         test::seipdV2Packet(7, 1, kKey, literal, smallChunks()),
         ""},
        {"SEIPD v2 GCM", test::seipdV2Packet(7, 3, kKey, literal), ""},
        {"tag 20 OCB, 64-octet chunks", test::aeadPacket(7, 2, kKey, literal, smallChunks()), ""},
        {"tag 20 EAX", test::aeadPacket(7, 1, kKey, literal), ""},
        {"padding behind the literal data",
         test::seipdV2Packet(7, 2, kKey, concat({literal, test::packet(21, Bytes(40, 0x5A))})),
         ""},
        {"padding before and between",
         test::aeadPacket(
             7, 2, kKey, concat({test::packet(21, {}), literal, test::packet(21, Bytes(3))})),
         ""},
    });
}

TEST(Aead, TamperedAndCutFormsWriteNothing) {
    const Bytes literal =
        test::literalPacket(concat({kEntity, test::bytes(std::string(200, 'x') + "\r\n")}));
    const std::string mismatch = "openpgp error: authentication tag mismatch\n";
    test::AeadOptions middle = smallChunks();
    middle.flipOctet = 64 + 16 + 10;  // inside the second of three chunks
    test::AeadOptions finalTag = smallChunks();
    finalTag.flipFinalTag = true;
    test::AeadOptions cutLast = smallChunks();
    cutLast.cutOctets = 16 + 5;  // the final tag and five octets of the last chunk's tag
    test::AeadOptions noFinal = smallChunks();
    noFinal.cutOctets = 16;
    test::AeadOptions version3;
    version3.version = 3;
    test::AeadOptions chunk17;
    chunk17.chunkOctet = 17;
    ASSERT_GT(literal.size(), 2 * 64u);
    check({
        {"SEIPD v2: a middle chunk's octet flipped",
         test::seipdV2Packet(7, 2, kKey, literal, middle),
         mismatch},
        {"tag 20: a middle chunk's octet flipped",
         test::aeadPacket(7, 1, kKey, literal, middle),
         mismatch},
        {"SEIPD v2: the final tag flipped",
         test::seipdV2Packet(7, 2, kKey, literal, finalTag),
         mismatch},
        {"tag 20: the final tag flipped",
         test::aeadPacket(7, 2, kKey, literal, finalTag),
         mismatch},
        {"SEIPD v2: the last chunk cut",
         test::seipdV2Packet(7, 3, kKey, literal, cutLast),
         mismatch},
        {"tag 20: the final tag missing", test::aeadPacket(7, 2, kKey, literal, noFinal), mismatch},
        {"tag 18 version 3",
         test::seipdV2Packet(7, 2, kKey, literal, version3),
         "openpgp error: unsupported encrypted data version: 3\n"},
        {"SEIPD v2 chunk size octet 17",
         test::seipdV2Packet(7, 2, kKey, literal, chunk17),
         "openpgp error: unsupported AEAD chunk size: 17\n"},
    });
}

// RFC 9580 §5.14: a padding packet may stand anywhere; before the session key packets too.
TEST(Aead, PaddingBeforeTheSessionKeys) {
    testsupport::FilterRun r = run(test::seipdV2Packet(7, 2, kKey, test::literalPacket(kEntity)),
                                   concat({test::packet(21, Bytes(7)), test::markerPacket()}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plainOutput());
}

// A version 6 signature body (RFC 9580 §5.2.3): four-octet area lengths, a salt after the
// left 16 bits.
Bytes signatureV6Body(std::uint8_t hash) {
    Bytes hashed = test::subpacket(2, {0x66, 0, 0, 1});
    Bytes body{6, 0x00, 27, hash, 0, 0, 0, static_cast<std::uint8_t>(hashed.size())};
    body = concat({body,
                   hashed,
                   Bytes{0, 0, 0, 0},
                   Bytes{0xAB, 0xCD},
                   Bytes{16},
                   Bytes(16, 0x11),
                   Bytes(64, 0x22)});
    return body;
}

// Version 6 one-pass signature (§5.4): salt and the signer's 32-octet fingerprint.
Bytes onePassV6(std::uint8_t hash) {
    return test::packet(
        4, concat({Bytes{6, 0x00, hash, 27, 16}, Bytes(16, 0x11), Bytes(32, 0x33), Bytes{1}}));
}

// Version 5 (LibrePGP): the version 4 layout under another number.
Bytes signatureV5Body(std::uint8_t hash) {
    Bytes v4 = test::signatureV4Body(
        0x00, 22, hash, test::subpacket(2, {0x66, 0, 0, 1}), {}, test::mpi({0x12, 0x34}));
    v4[0] = 5;
    return v4;
}

TEST(Aead, TodaysSignaturesAreCarried) {
    const Bytes literal = test::literalPacket(kEntity);
    for (const Bytes& body : {signatureV6Body(10), signatureV5Body(10)}) {
        Bytes payload = concat({onePassV6(10), literal, test::signaturePacket(body)});
        testsupport::FilterRun r = run(test::seipdV2Packet(7, 2, kKey, payload));
        EXPECT_EQ(r.status, 0) << r.err;
        test::SignedResult result;
        ASSERT_TRUE(test::readSignedResult(r.out, result));
        EXPECT_NE(result.head.find("micalg=\"pgp-sha512\""), std::string::npos) << result.head;
        EXPECT_EQ(result.signatureBodies, std::vector<std::string>{test::text(body)});
    }
}

}  // namespace
