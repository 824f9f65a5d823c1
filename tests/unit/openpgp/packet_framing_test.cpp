#include "platform/core/failure.h"
#include "platform/openpgp/body_stream.h"
#include "platform/openpgp/packet_header.h"
#include "support/packet_builder.h"
#include "unit/openpgp/packet_test_streams.h"

#include <gtest/gtest.h>

namespace {

using platform::Failure;
using platform::openpgp::BodyLength;
using platform::openpgp::BodyStream;
using platform::openpgp::PacketInput;
using platform::openpgp::readPacketHeader;
using test::Bytes;

struct Case {
    const char* name;
    Bytes octets;
    std::uint8_t tag;
    Bytes body;           // the body as a reader above sees it
    const char* failure;  // nullptr: success
};

// Reads one packet: its header, then its body through a body stream, asking `readSize`
// octets a time from a source that gives `perRead` a time.
Bytes readPacket(const Bytes& octets,
                 std::size_t perRead,
                 std::size_t readSize,
                 std::uint8_t* tag,
                 std::string* failure) {
    try {
        auto in =
            std::make_shared<PacketInput>(std::make_unique<test::TrickleInput>(octets, perRead));
        auto h = readPacketHeader(*in);
        if (!h) {
            *failure = "no packet";
            return {};
        }
        *tag = wireOctet(h->tag);
        BodyStream body(in, *h);
        return test::readAllWith(body, readSize);
    } catch (const Failure& f) {
        *failure = f.message().value_or("");
        return {};
    }
}

const Bytes kBody = {'a', 'b', 'c'};

TEST(PacketFraming, ReadsEveryLengthForm) {
    Bytes big(70000, 0x5A);
    Bytes chunked(1 + 2 + 4 + 5, 0x11);
    const Case cases[] = {
        {"old, one-octet length",
         {0x88,  // 10 0010 00: old format, tag 2, length type 0
          0x03,
          'a',
          'b',
          'c'},
         2,
         kBody,
         nullptr},
        {"old, two-octet length",
         {0xAD,  // 10 1011 01: old format, tag 11, length type 1
          0x00,
          0x03,
          'a',
          'b',
          'c'},
         11,
         kBody,
         nullptr},
        {"old, four-octet length",
         {0xA6,  // 10 1001 10: old format, tag 9, length type 2
          0x00,
          0x00,
          0x00,
          0x03,
          'a',
          'b',
          'c'},
         9,
         kBody,
         nullptr},
        {"old, indeterminate length runs to the end",
         {0xAF,  // 10 1011 11: old format, tag 11, length type 3
          'a',
          'b',
          'c'},
         11,
         kBody,
         nullptr},
        {"new, one-octet length",
         {0xCB,  // 11 001011: new format, tag 11
          0x03,
          'a',
          'b',
          'c'},
         11,
         kBody,
         nullptr},
        {"new, two-octet length: 192 octets",
         test::concat({{0xCB, 0xC0, 0x00}, Bytes(192, 'x')}),  // ((0xC0 - 192) << 8) + 0 + 192
         11,
         Bytes(192, 'x'),
         nullptr},
        {"new, five-octet length",
         test::concat({{0xD2,  // 11 010010: new format, tag 18
                        0xFF,
                        0x00,
                        0x01,
                        0x11,
                        0x70},
                       big}),
         18,
         big,
         nullptr},
        {"partial lengths on any packet: 1 + 2 + 4, last 5",
         {0xC2,  // new format, tag 2 (a signature: partial lengths are accepted anyway)
          0xE0,
          0x11,  // partial chunk of 2^0 octets
          0xE1,
          0x11,
          0x11,  // 2^1
          0xE2,
          0x11,
          0x11,
          0x11,
          0x11,  // 2^2
          0x05,
          0x11,
          0x11,
          0x11,
          0x11,
          0x11},  // last chunk, one-octet length 5
         2,
         chunked,
         nullptr},
        {"partial lengths ending with an empty last chunk",
         {0xCB, 0xE1, 'a', 'b', 0xFF, 0x00, 0x00, 0x00, 0x00},
         11,
         {'a', 'b'},
         nullptr},
        {"tag 0 is framed like any other", {0xC0, 0x00}, 0, {}, nullptr},
        {"top bit clear", {0x4B, 0x03, 'a', 'b', 'c'}, 0, {}, "invalid header encountered"},
        {"header cut short", {0xC2, 0xFF, 0x00}, 0, {}, "premature end of packet header"},
        {"definite body cut short",
         {0x88, 0x04, 'a', 'b', 'c'},
         0,
         {},
         "premature end of packet body"},
        {"partial chunk cut short", {0xCB, 0xE2, 'a', 'b'}, 0, {}, "premature end of packet body"},
        {"no last chunk after a partial one",
         {0xCB, 0xE1, 'a', 'b'},
         0,
         {},
         "premature end of packet body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t perRead : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
            for (std::size_t readSize : test::kReadSizes) {
                std::uint8_t tag = 0xFF;
                std::string failure;
                Bytes got = readPacket(c.octets, perRead, readSize, &tag, &failure);
                if (c.failure != nullptr) {
                    ASSERT_EQ(failure, c.failure);
                } else {
                    ASSERT_EQ(failure, "");
                    ASSERT_EQ(tag, c.tag);
                    ASSERT_EQ(got, c.body);
                }
            }
        }
    }
}

TEST(PacketFraming, BuilderFramingsRoundTrip) {
    using test::Framing;
    for (Framing f : {Framing::Old1,
                      Framing::Old2,
                      Framing::Old4,
                      Framing::OldIndeterminate,
                      Framing::New1,
                      Framing::New5}) {
        Bytes body(150, 0x42);
        std::uint8_t tag = 0;
        std::string failure;
        EXPECT_EQ(readPacket(test::packet(11, body, f), 64, 4096, &tag, &failure), body);
        EXPECT_EQ(tag, 11);
    }
    for (std::size_t n : {std::size_t{192}, std::size_t{8383}}) {
        Bytes body(n, 0x24);
        std::uint8_t tag = 0;
        std::string failure;
        EXPECT_EQ(readPacket(test::packet(8, body, Framing::New2), 64, 4096, &tag, &failure), body);
    }
    Bytes body(9000, 0x24);
    std::uint8_t tag = 0;
    std::string failure;
    EXPECT_EQ(readPacket(test::partialPacket(8, body, {9, 10, 0}), 64, 4096, &tag, &failure), body);
}

// The header reader takes only the header's octets from the stream: framing never reads ahead.
TEST(PacketFraming, ReadsNoFurtherThanTheBody) {
    Bytes octets = {0x88, 0x02, 'a', 'b', 0xFF, 0xFF};
    auto source = std::make_unique<test::TrickleInput>(octets, 100);
    test::TrickleInput* raw = source.get();
    auto in = std::make_shared<PacketInput>(std::move(source));
    auto h = readPacketHeader(*in);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->lengthKind, BodyLength::Definite);
    BodyStream body(in, *h);
    EXPECT_EQ(test::readAllWith(body, 4096), (Bytes{'a', 'b'}));
    EXPECT_EQ(raw->consumed(), 4u);
}

}  // namespace
