#include "platform/openpgp/packets/signature.h"

#include "platform/core/failure.h"
#include "platform/io/byte_buffer.h"
#include "support/packet_builder.h"

#include <gtest/gtest.h>

namespace {

using platform::Failure;
using platform::openpgp::Signature;
using platform::openpgp::SignatureMode;
using test::Bytes;

struct Case {
    const char* name;
    Bytes body;
    int version, type, publicKeyAlgorithm, hashAlgorithm;
    const char* keyringFailure;  // nullptr: accepted in a keyring too
    const char* payloadFailure;  // nullptr: accepted in a payload
};

std::string parseFailure(const Bytes& body, SignatureMode mode) {
    try {
        Signature::parse(body, mode);
        return "";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::OpenPgp);
        return f.message().value_or("");
    }
}

TEST(Signature, ParsesVersionsAndJudgesAlgorithmsByMode) {
    const Bytes sigMpi = test::mpi({0x01, 0x02, 0x03});
    const Bytes hashed = test::concat({test::subpacket(2, {0x5F, 0, 0, 1}),     // creation time
                                       test::subpacket(0x80 | 27, {0x03}),      // critical flags
                                       test::subpacket(20, Bytes(300, 'n'))});  // two-octet length
    const Bytes unhashed = test::subpacket(16, Bytes(8, 0xEE));                 // issuer
    const Case cases[] = {
        {"v4 RSA SHA-256",
         test::signatureV4Body(0x00, 1, 8, hashed, unhashed, sigMpi),
         4,
         0,
         1,
         8,
         nullptr,
         nullptr},
        {"v4 with empty areas",
         test::signatureV4Body(0x13, 17, 2, {}, {}, sigMpi),
         4,
         0x13,
         17,
         2,
         nullptr,
         nullptr},
        {"v3 DSA SHA-1",
         test::signatureV3Body(0x01, 17, 2, 42, sigMpi),
         3,
         1,
         17,
         2,
         nullptr,
         nullptr},
        {"v2 RSA MD5",
         test::signatureV3Body(0x00, 1, 1, 42, sigMpi, 2),
         2,
         0,
         1,
         1,
         nullptr,
         nullptr},
        {"v4 ECDSA",
         test::signatureV4Body(0x00, 19, 10, {}, {}, sigMpi),
         4,
         0,
         19,
         10,
         nullptr,
         nullptr},
        {"v4 private algorithm 100",
         test::signatureV4Body(0x00, 100, 8, {}, {}, {}),
         4,
         0,
         100,
         8,
         nullptr,
         nullptr},
        {"v4 EdDSA",
         test::signatureV4Body(0x00, 22, 8, hashed, {}, sigMpi),
         4,
         0,
         22,
         8,
         nullptr,
         nullptr},
        {"v3 RSA encrypt-only",
         test::signatureV3Body(0x00, 2, 8, 1, sigMpi),
         3,
         0,
         2,
         8,
         "unknown signature key algorithm: 2",
         nullptr},
        {"v4 private algorithm 111",
         test::signatureV4Body(0x00, 111, 8, {}, {}, {}),
         4,
         0,
         111,
         8,
         "unknown signature key algorithm: 111",
         nullptr},
        {"version 5 (the version 4 layout)",
         {5, 0x13, 22, 8, 0, 0, 0, 0, 0xAB, 0xCD},
         5,
         0x13,
         22,
         8,
         nullptr,
         nullptr},
        {"version 6 with its salt",
         {6, 0x13, 27, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 2, 0x11, 0x22},
         6,
         0x13,
         27,
         10,
         nullptr,
         nullptr},
        {"version 5 cut short",
         {5, 0, 1, 8, 0, 0, 0},
         0,
         0,
         0,
         0,
         "truncated packet body",
         "truncated packet body"},
        {"version 6 cut inside its salt",
         {6, 1, 27, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 16, 0x11},
         0,
         0,
         0,
         0,
         "truncated packet body",
         "truncated packet body"},
        {"version 7",
         {7, 0, 1, 8, 0, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         0,
         "unsupported version: 7",
         "unsupported version: 7"},
        {"version 1", {1, 5, 0}, 0, 0, 0, 0, "unsupported version: 1", "unsupported version: 1"},
        {"empty body", {}, 0, 0, 0, 0, "truncated packet body", "truncated packet body"},
        {"v3 cut before the hash octets",
         Bytes{3, 5, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1},
         0,
         0,
         0,
         0,
         "truncated packet body",
         "truncated packet body"},
        {"v4 hashed area longer than the body",
         {4, 0, 1, 8, 0x10, 0x00, 1, 2},
         0,
         0,
         0,
         0,
         "truncated packet body",
         "truncated packet body"},
        {"v4 subpacket longer than its area",
         {4, 0, 1, 8, 0, 2, 5, 2, 0, 0, 0xAB, 0xCD},
         0,
         0,
         0,
         0,
         "malformed signature subpacket",
         "malformed signature subpacket"},
        {"v4 subpacket of length 0",
         {4, 0, 1, 8, 0, 1, 0, 0, 0, 0xAB, 0xCD},
         0,
         0,
         0,
         0,
         "malformed signature subpacket",
         "malformed signature subpacket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFailure(c.body, SignatureMode::Keyring),
                  c.keyringFailure == nullptr ? "" : c.keyringFailure);
        EXPECT_EQ(parseFailure(c.body, SignatureMode::Payload),
                  c.payloadFailure == nullptr ? "" : c.payloadFailure);
        if (c.payloadFailure == nullptr) {
            Signature s = Signature::parse(c.body, SignatureMode::Payload);
            EXPECT_EQ(s.version(), c.version);
            EXPECT_EQ(s.signatureType(), c.type);
            EXPECT_EQ(wireOctet(s.publicKeyAlgorithm()), c.publicKeyAlgorithm);
            EXPECT_EQ(wireOctet(s.hashAlgorithm()), c.hashAlgorithm);
            EXPECT_EQ(Bytes(s.body().begin(), s.body().end()), c.body);
        }
    }
}

TEST(Signature, WritesAnOldFormatPacketOfTheBodyAsRead) {
    struct Size {
        std::size_t bodyLength;
        Bytes header;
    };

    const Size sizes[] = {
        {20, {0x88, 20}},
        {255, {0x88, 0xFF}},
        {256, {0x89, 0x01, 0x00}},
        {65535, {0x89, 0xFF, 0xFF}},
        {65536, {0x8A, 0x00, 0x01, 0x00, 0x00}},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.bodyLength);
        // The signature values behind the hash octets are kept unparsed: zeros pad the body.
        Bytes body = test::signatureV4Body(0, 1, 8, {}, {}, {});
        body.resize(size.bodyLength, 0x00);
        Signature s = Signature::parse(body, SignatureMode::Payload);
        Bytes expected = test::concat({size.header, body});
        EXPECT_EQ(s.encoded(), expected);
        platform::io::ByteBuffer out;
        s.writePacket(out);
        EXPECT_EQ(Bytes(out.view().begin(), out.view().end()), expected);
    }
}

// A body that four length octets cannot describe fails instead of losing its top octets.
TEST(Signature, HeaderForABodyPastFourOctetsFails) {
    using platform::openpgp::signaturePacketHeader;
    EXPECT_EQ(signaturePacketHeader(0xFFFFFFFF), (Bytes{0x8A, 0xFF, 0xFF, 0xFF, 0xFF}));
    try {
        signaturePacketHeader(std::size_t{0x100000000});
        ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& failure) {
        EXPECT_EQ(failure.message(), "signature packet too large: 4294967296 octets");
    }
}

}  // namespace
