#include "platform/openpgp/object_reader.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "support/packet_builder.h"
#include "unit/openpgp/packet_test_streams.h"

#include <gtest/gtest.h>

namespace {

using platform::Failure;
using platform::openpgp::Object;
using platform::openpgp::ObjectKind;
using platform::openpgp::ObjectReader;
using platform::openpgp::PublicKeyEntry;
using test::Bytes;
using test::concat;
using test::Framing;
using test::packet;

// One word an object, the last being "FAIL: text" when reading failed. readContent: whether
// literal content and encrypted data are read (otherwise the reader must skip them).
std::string describe(
    const Bytes& stream,
    bool readContent,
    std::size_t perRead = 100000,
    platform::openpgp::ObjectContext context = platform::openpgp::ObjectContext::Any) {
    std::string out;
    auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    try {
        ObjectReader reader(std::make_unique<test::TrickleInput>(stream, perRead), context);
        while (std::optional<Object> object = reader.next()) {
            switch (object->kind()) {
                case ObjectKind::EncryptedDataList: {
                    auto& list = object->encryptedDataList();
                    std::string word = "list[";
                    for (std::size_t i = 0; i < list.entries.size(); ++i) {
                        word += i == 0 ? "" : ",";
                        word += std::holds_alternative<PublicKeyEntry>(list.entries[i]) ? "P" : "S";
                    }
                    word += "]" + std::to_string(wireOctet(list.data.tag));
                    if (readContent) {
                        word += "(" + test::text(test::readAllWith(*list.data.body, 3)) + ")";
                    }
                    add(word);
                    break;
                }
                case ObjectKind::SignatureGroup:
                    add("sig*" + std::to_string(object->signatures().size()));
                    break;
                case ObjectKind::OnePassSignatureGroup:
                    add("onepass*" +
                        std::to_string(
                            std::get<platform::openpgp::OnePassSignatureGroup>(object->value())
                                .count));
                    break;
                case ObjectKind::SecretKeyRing:
                    add("secring*" + std::to_string(object->secretKeyRing().secretKeys().size()));
                    break;
                case ObjectKind::PublicKeyRing:
                    add("pubring*" + std::to_string(object->publicKeyRing().keys().size()));
                    break;
                case ObjectKind::CompressedData:
                    add("compressed" +
                        std::to_string(wireOctet(object->compressedData().algorithm())));
                    break;
                case ObjectKind::Marker:
                    add("marker");
                    break;
                case ObjectKind::LiteralData:
                    add(readContent
                            ? "literal(" +
                                  test::text(test::readAllWith(object->literalContent(), 2)) + ")"
                            : "literal");
                    break;
                case ObjectKind::PublicSubkey:
                    add("pubsub");
                    break;
                case ObjectKind::RawPacket:
                    add("raw" + std::to_string(wireOctet(object->rawPacket().tag)));
                    break;
            }
        }
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::OpenPgp);
        add("FAIL: " + f.message().value_or(""));
    }
    return out;
}

Bytes literal(const char* content, Framing f = Framing::New5) {
    return test::literalPacket(test::bytes(content), f);
}

// Elgamal (16 and 20) carries two MPIs, so these get a second one; other numbers, 99 included, get
// one.
Bytes pkesk(std::uint64_t keyId, std::uint8_t algorithm = 1) {
    Bytes mpis = test::mpi({0x7F, 0x01});
    if (algorithm == 16 || algorithm == 20) {
        mpis = concat({mpis, test::mpi({0x02})});
    }
    return packet(1, test::pkeskBody(keyId, algorithm, mpis), Framing::Old1);
}

// KeepsTheSessionKeyEntries compares these three octets with the raw field of the entry, so the
// two must change together.
Bytes skesk() {
    return packet(3, {4, 7, 0}, Framing::New1);
}

// No version octet is added: the text is the entire packet body, and where a test has a version,
// it is the first character, as in "\x01xyz".
Bytes seipd(const char* body, Framing f = Framing::New5) {
    return packet(18, test::bytes(body), f);
}

// Versions other than 4 take the version 3 layout with the given number in it, which is how
// signature(7) becomes a packet of an unsupported version.
Bytes signature(std::uint8_t version = 4, std::uint8_t algorithm = 1) {
    Bytes body = version == 4
                     ? test::signatureV4Body(
                           0, algorithm, 8, test::subpacket(2, {0, 0, 0, 1}), {}, test::mpi({0x01}))
                     : test::signatureV3Body(0, algorithm, 8, 1, test::mpi({0x01}), version);
    return test::signaturePacket(body);
}

Bytes secretKey(std::uint8_t tag = 5) {
    return packet(tag, test::unprotectedRsaSecretKeyBody(), Framing::Old2);
}

// Tag 6 starts a public key ring and tag 14 is a subkey. The numbers have the form of an RSA key,
// modulus before exponent, and serve for parsing alone.
Bytes publicKey(std::uint8_t tag) {
    Bytes n(64, 0x99);
    return packet(
        tag, test::publicKeyV4Body(1, concat({test::mpi(n), test::mpi({3})})), Framing::Old2);
}

// The expected text is compared by content with the string from describe(). As a C string it ends
// at the first zero octet, so a body shown in it must hold none.
struct Case {
    const char* name;
    Bytes stream;
    const char* expected;
};

// Neighbouring packets that belong together become one object: signature, padding, signature gives
// the single word "sig*2". Padding (tag 21) leaves no word and does not end a group.
TEST(ObjectReader, YieldsTheObjectsOfTheTagTable) {
    const Bytes userId = packet(13, test::bytes("Alice"), Framing::Old1);
    const Bytes trust = packet(12, {0x00}, Framing::Old1);
    // Two refusals stay apart: a bad packet at the start of an object is an "unknown object in
    // stream", one after session key entries an "unknown packet type encountered". So do two
    // truncations. In {0xCB, 0x0A, 'b', 0} the header promises 10 octets and 2 follow, so the
    // packet ends early; in {'b', 5, 'a'} the packet is whole, but its name length of 5 has one
    // octet behind it. The long secret key ring gives 2 because tags 5 and 7 are counted and its
    // tag 14 subkey is not.
    const Case cases[] = {
        {"nothing", {}, ""},
        {"one literal", literal("hello"), "literal(hello)"},
        {"two literals",
         concat({literal("a", Framing::Old1), literal("b", Framing::New1)}),
         "literal(a) literal(b)"},
        {"literal with partial lengths",
         test::partialPacket(11, test::literalBody(test::bytes("0123456789")), {0, 2}),
         "literal(0123456789)"},
        {"literal of indeterminate length",
         literal("to the end", Framing::OldIndeterminate),
         "literal(to the end)"},
        {"marker, then the list",
         concat({test::markerPacket(), pkesk(7), seipd("\x01xyz")}),
         "marker list[P]18(\x01xyz)"},
        {"mixed session key run before tag 9",
         concat({pkesk(1), skesk(), pkesk(0, 16), packet(9, test::bytes("ct"), Framing::Old4)}),
         "list[P,S,P]9(ct)"},
        {"password entries of versions 5 and 6 (AEAD) are kept like version 4",
         concat({packet(3, {5, 7, 2, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}, Framing::New1),
                 pkesk(1),
                 packet(3, {6, 28, 7, 2, 10, 3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x60}, Framing::Old1),
                 seipd("\x02x")}),
         "list[S,P,S]18(\x02x)"},
        {"a PKESK of an algorithm of another recipient is kept",
         concat({pkesk(5, 99), pkesk(6, 22), pkesk(7, 18), seipd("x")}),
         "list[P,P,P]18(x)"},
        {"the packet behind a PKESK run must be encrypted data",
         concat({pkesk(1), literal("x")}),
         "FAIL: unknown packet type encountered: 11"},
        {"a marker behind a PKESK run",
         concat({pkesk(1), test::markerPacket()}),
         "FAIL: unknown packet type encountered: 10"},
        {"a tag 61 behind a PKESK run",
         concat({pkesk(1), packet(61, {1})}),
         "FAIL: unknown packet type encountered: 61"},
        {"the data ends behind a PKESK run",
         pkesk(1),
         "FAIL: end of data where an encrypted data packet was expected"},
        {"tag 9 alone", packet(9, {1, 2}), "FAIL: unknown object in stream: 9"},
        {"tag 18 alone", seipd("x"), "FAIL: unknown object in stream: 18"},
        {"tag 0", packet(0, {}), "FAIL: unknown object in stream: 0"},
        {"tag 7", secretKey(7), "FAIL: unknown object in stream: 7"},
        {"tag 12", trust, "FAIL: unknown object in stream: 12"},
        {"tag 13", userId, "FAIL: unknown object in stream: 13"},
        {"tag 15", packet(15, {}), "FAIL: unknown object in stream: 15"},
        {"tag 17", packet(17, {}), "FAIL: unknown object in stream: 17"},
        {"tag 59", packet(59, {}), "FAIL: unknown object in stream: 59"},
        {"raw packets 60 and 63", concat({packet(60, {1}), packet(63, {})}), "raw60 raw63"},
        {"signature groups around a literal",
         concat({signature(), signature(3), literal("m"), signature(4, 22)}),
         "sig*2 literal(m) sig*1"},
        {"one-pass group, literal, signature",
         concat({test::onePassPacket(8, 1, 1, false),
                 test::onePassPacket(8, 1, 2),
                 literal("m"),
                 signature()}),
         "onepass*2 literal(m) sig*1"},
        {"signature of version 7", signature(7), "FAIL: unsupported version: 7"},
        {"tag 20 behind a PKESK run",
         concat({pkesk(1), packet(20, test::bytes("\x01ocb"))}),
         "list[P]20(\x01ocb)"},
        {"padding alone", packet(21, {1, 2, 3}), ""},
        {"padding before, between and inside groups",
         concat({packet(21, {1, 2}),
                 literal("a"),
                 packet(21, {}),
                 signature(),
                 packet(21, {3}),
                 signature(),
                 packet(21, {4})}),
         "literal(a) sig*2"},
        {"padding inside a session key run",
         concat({pkesk(1), packet(21, {}), skesk(), packet(21, {5}), seipd("x")}),
         "list[P,S]18(x)"},
        {"padding inside a secret key ring",
         concat(
             {secretKey(), packet(21, {}), userId, packet(21, {1}), secretKey(7), packet(21, {2})}),
         "secring*2"},
        {"compressed data", test::compressedPacket(0, literal("z")), "compressed0"},
        {"compressed data without its algorithm octet",
         packet(8, {}),
         "FAIL: truncated packet body"},
        {"public subkey alone", publicKey(14), "pubsub"},
        {"secret key ring with user ID, trust, signatures and subkeys",
         concat({secretKey(),
                 packet(61, {9}),
                 trust,
                 signature(),
                 userId,
                 trust,
                 signature(),
                 trust,
                 signature(),
                 secretKey(7),
                 packet(61, {}),
                 signature(),
                 publicKey(14),
                 trust,
                 signature()}),
         "secring*2"},
        {"two secret key rings", concat({secretKey(), userId, secretKey()}), "secring*1 secring*1"},
        {"public key ring",
         concat({publicKey(6), userId, signature(), publicKey(14)}),
         "pubring*2"},
        {"invalid header after an object",
         concat({literal("a"), {0x3F, 0x00}}),
         "literal(a) FAIL: invalid header encountered"},
        {"PKESK whose MPI is cut",
         packet(1, test::pkeskBody(1, 1, {0x00, 0x10, 0xAA})),
         "FAIL: truncated packet body"},
        {"literal header cut short", packet(11, {'b', 5, 'a'}), "FAIL: truncated packet body"},
        {"packet body cut short", Bytes{0xCB, 0x0A, 'b', 0}, "FAIL: premature end of packet body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chunks of 1 octet split headers, lengths and MPIs between reads, 7 puts the breaks at
        // uneven places, and 100000 hands over these short streams at once. The text must not
        // depend on it.
        for (std::size_t perRead : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
            ASSERT_EQ(describe(c.stream, true, perRead), c.expected);
        }
    }
}

// Whatever is left of a streamed body is skipped before the next object.
TEST(ObjectReader, SkipsUnreadBodies) {
    Bytes big(100000, 'x');
    // The same big body comes with a definite length, in partial lengths and as compressed data.
    // The 'x' octets are no real compressed data, which does not matter as long as nothing opens
    // them.
    Bytes stream = concat({test::literalPacket(big),
                           test::partialPacket(11, test::literalBody(big), {9, 12}),
                           test::compressedPacket(1, big),
                           pkesk(1),
                           seipd("zz"),
                           literal("end")});
    // Finding the last literal shows that skipping stopped exactly at the packet borders; one
    // octet off, and a content octet would be taken for a header.
    EXPECT_EQ(describe(stream, false), "literal literal compressed1 list[P]18 literal");
}

TEST(ObjectReader, KeepsTheSessionKeyEntries) {
    // The first key ID has its top bit set, and the algorithm 18 entry holds two octets that are
    // not an MPI. Read as one, 0xAABB would announce 43707 bits with nothing behind them, so these
    // fields have to be kept raw.
    Bytes stream = concat(
        {packet(1,
                test::pkeskBody(
                    0x8000000000000001, 16, concat({test::mpi({0x05}), test::mpi({0x01, 0x02})}))),
         packet(1, test::pkeskBody(0, 18, {0xAA, 0xBB})),
         skesk(),
         seipd("\x01"
               "data")});
    ObjectReader reader(std::make_unique<platform::io::MemoryInput>(stream));
    std::optional<Object> o = reader.next();
    ASSERT_TRUE(o);
    auto& list = o->encryptedDataList();
    ASSERT_EQ(list.entries.size(), 3u);
    const auto& elgamal = std::get<PublicKeyEntry>(list.entries[0]);
    EXPECT_EQ(elgamal.version, 3);
    EXPECT_EQ(elgamal.keyId, 0x8000000000000001u);
    EXPECT_EQ(elgamal.algorithm, platform::openpgp::PublicKeyAlgorithm::ElgamalEncryptOnly);
    EXPECT_EQ(elgamal.mpis, (std::vector<Bytes>{{0x05}, {0x01, 0x02}}));
    const auto& ecdh = std::get<PublicKeyEntry>(list.entries[1]);
    EXPECT_EQ(ecdh.keyId, 0u);
    EXPECT_EQ(ecdh.raw, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(std::get<platform::openpgp::SymmetricKeyEntry>(list.entries[2]).raw,
              (Bytes{4, 7, 0}));
    // The opener takes the body; it stays readable without the reader.
    auto body = std::move(list.data.body);
    // Destroys the list the body was moved out of: from here on list, elgamal and ecdh dangle and
    // must not be used.
    o.reset();
    // The expected literal is split because d and a are hex digits and would be drawn into the
    // escape after \x01.
    EXPECT_EQ(test::text(test::readAllWith(*body, 2)),
              "\x01"
              "data");
    EXPECT_FALSE(reader.next());
}

// Asking for the wrong kind is a caller's mistake and has its own failure kind, apart from the
// OpenPgp kind that describe() expects for bad input.
TEST(ObjectReader, AccessorOfAnotherKindIsATypeMismatch) {
    const Bytes marker = test::markerPacket();
    ObjectReader reader(std::make_unique<platform::io::MemoryInput>(marker));
    std::optional<Object> o = reader.next();
    ASSERT_TRUE(o);
    try {
        o->encryptedDataList();
        // FAIL() records the error and returns from the test; by default it throws nothing, so the
        // handler below does not see it.
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::TypeMismatch);
    }
}

// Stored compressed content (algorithm 0) opens as a stream from which a new reader reads on,
// even after the outer reader is gone.
TEST(ObjectReader, OpensCompressedContent) {
    Bytes inner = concat({test::onePassPacket(2, 1, 1), literal("inside"), signature()});
    const Bytes compressed = test::compressedPacket(0, inner);
    auto outer =
        std::make_unique<ObjectReader>(std::make_unique<platform::io::MemoryInput>(compressed));
    std::optional<Object> o = outer->next();
    ASSERT_TRUE(o);
    // The stream has to own or share what it reads from, since the outer reader is destroyed next.
    auto content = o->compressedData().open();
    outer.reset();
    ObjectReader reader(std::move(content));
    std::vector<ObjectKind> kinds;
    // The literal's content is left unread, so the loop also passes over a body inside the opened
    // stream.
    while (auto object = reader.next()) {
        kinds.push_back(object->kind());
    }
    EXPECT_EQ(kinds,
              (std::vector<ObjectKind>{ObjectKind::OnePassSignatureGroup,
                                       ObjectKind::LiteralData,
                                       ObjectKind::SignatureGroup}));
}

// In a payload, packets that have no place there come back raw with their bodies unread, and
// reading on passes over them; elsewhere the same packets are parsed as rings and a session
// key run.
TEST(ObjectReader, APayloadReaderLeavesWhatHasNoPlaceInAPayloadUnread) {
    const Bytes junk(40, 0xEE);
    const Bytes stream = concat(
        {packet(5, junk), packet(6, junk), packet(14, junk), pkesk(1), skesk(), literal("x")});
    // Tags 5, 6 and 14 come back one by one, as do the two session key packets: in a payload they
    // form no ring and no run.
    EXPECT_EQ(describe(stream, true, 7, platform::openpgp::ObjectContext::Payload),
              "raw5 raw6 raw14 raw1 raw3 literal(x)");
    // In the default context tags 6 and 14 join into one ring of two, and the junk keys count
    // although their first octet, the version, is 0xEE. The session key run then meets the literal
    // (tag 11) instead of encrypted data, and reading ends there.
    EXPECT_EQ(describe(stream, true),
              "secring*1 pubring*2 FAIL: unknown packet type encountered: 11");
}

// Every partial body chunk takes one of the allowance, the first one of a header among them,
// across the readers that share it (compressed data and the data around it).
TEST(ObjectReader, PartialBodyChunksCountAcrossSharingReaders) {
    using platform::openpgp::ChunkAllowance;
    using platform::openpgp::ReadAllowance;
    // A literal packet in one-octet chunks inside compressed data in chunks of 16 octets; a
    // body of n octets takes (n - 1) / size partial chunks and the last, definite one.
    const Bytes body = test::literalBody(test::bytes("12345678x"));
    const Bytes literalData = test::chunkedPacket(11, body, 0);
    const Bytes compressedBody = concat({{0}, literalData});
    const Bytes compressed = test::chunkedPacket(8, compressedBody, 4);
    const std::uint64_t chunks = body.size() + (compressedBody.size() - 1) / 16 + 1;

    auto readAll = [&](std::uint64_t limit) -> std::string {
        ReadAllowance allowance;
        allowance.chunks = std::make_shared<ChunkAllowance>(limit);
        try {
            ObjectReader outer(std::make_unique<platform::io::MemoryInput>(compressed),
                               platform::openpgp::ObjectContext::Payload,
                               &allowance);
            std::optional<Object> o = outer.next();
            ObjectReader reader(
                o->compressedData().open(), platform::openpgp::ObjectContext::Payload, &allowance);
            std::optional<Object> literal = reader.next();
            std::string content = test::text(test::readAllWith(literal->literalContent(), 64));
            EXPECT_FALSE(reader.next());
            EXPECT_FALSE(outer.next());
            return content;
        } catch (const Failure& failure) {
            return failure.what();
        }
    };
    EXPECT_EQ(readAll(chunks), "12345678x");
    EXPECT_EQ(
        readAll(chunks - 1),
        "openpgp error: too many partial body chunks: more than " + std::to_string(chunks - 1));
}

}  // namespace
