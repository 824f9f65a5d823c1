#include "platform/openpgp/armor_reader.h"

#include "platform/core/failure.h"
#include "support/packet_builder.h"
#include "unit/openpgp/packet_test_streams.h"

#include <gtest/gtest.h>

namespace {

using platform::Failure;
using platform::openpgp::ArmorReader;
using test::armor;
using test::ArmorOptions;
using test::Bytes;

Bytes sample(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return b;
}

// Decodes all of `input`, giving the stream below `perRead` octets a read and asking for
// `readSize` octets at a time; the failure text, if any, goes to *failure.
Bytes decode(const std::string& input,
             std::size_t perRead,
             std::size_t readSize,
             std::string* failure) {
    try {
        ArmorReader reader(std::make_unique<test::TrickleInput>(input, perRead));
        return test::readAllWith(reader, readSize);
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::OpenPgp);
        *failure = f.message().value_or("");
        return {};
    }
}

ArmorOptions with(void (*change)(ArmorOptions&)) {
    ArmorOptions o;
    change(o);
    return o;
}

struct Case {
    const char* name;
    std::string input;
    Bytes expected;
    const char* failure;  // nullptr: success
};

TEST(ArmorReader, DecodesByTheRules) {
    const Bytes data = sample(100);
    const std::string good = armor(data);
    const Case cases[] = {
        {"standard", good, data, nullptr},
        {"text before the armor", "Hello -----\r\nnot-a-line\n" + good, data, nullptr},
        {"dash only after a line end",
         "x-y\r-any header line\n\n" + test::base64(data),
         data,
         nullptr},
        {"any dash line opens the armor, no headers",
         armor(data, with([](ArmorOptions& o) {
                   o.headerLine = "-x";
                   o.headers = {};
               })),
         data,
         nullptr},
        {"several headers",
         armor(data, with([](ArmorOptions& o) {
                   o.headers = {"Version: 1", "Comment: two", "Charset: x"};
               })),
         data,
         nullptr},
        {"CR line ends",
         armor(data, with([](ArmorOptions& o) { o.lineEnd = "\r"; })),
         data,
         nullptr},
        {"CRLF line ends",
         armor(data, with([](ArmorOptions& o) { o.lineEnd = "\r\n"; })),
         data,
         nullptr},
        {"header block ends at a blank-only line",
         "-----BEGIN PGP MESSAGE-----\nVersion: x\n \t \n" + test::base64(data),
         data,
         nullptr},
        {"SP, HT, CR and LF anywhere in the data",
         "-----BEGIN PGP MESSAGE-----\n\nA A\tE\r\nC  \n",
         Bytes{0x00, 0x01, 0x02},
         nullptr},
        {"padding gives two and one octets",
         "-----BEGIN PGP MESSAGE-----\n\nAAEC\nAwQ=\nBQ==\n",
         Bytes{0, 1, 2, 3, 4, 5},
         nullptr},
        {"no checksum, no tail: ends with the content",
         armor(data, with([](ArmorOptions& o) {
                   o.withCrc = false;
                   o.withTail = false;
               })),
         data,
         nullptr},
        {"checksum, then nothing",
         armor(data, with([](ArmorOptions& o) { o.withTail = false; })),
         data,
         nullptr},
        {"nothing behind the checksum is read", good + "!!! not armor", data, nullptr},
        {"no dash line at all", "just text\nand more\n", {}, nullptr},
        {"empty content", "", {}, nullptr},
        {"content ends inside the armor headers",
         "-----BEGIN PGP MESSAGE-----\nVersion: 1",
         {},
         nullptr},
        {"empty data with checksum",
         "-----BEGIN PGP MESSAGE-----\n\n=twTO\n-----END\n",
         {},
         nullptr},
        {"clear-signed text is handed on undecoded",
         "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nHello\r\n- -dash\n",
         test::bytes("Hello\r\n- -dash\n"),
         nullptr},
        {"wrong checksum",
         armor(data, with([](ArmorOptions& o) { o.rightCrc = false; })),
         {},
         "crc check failed in armored message."},
        {"tail without checksum",
         armor(data, with([](ArmorOptions& o) { o.withCrc = false; })),
         {},
         "crc check not found."},
        {"checksum of one octet",
         "-----BEGIN PGP MESSAGE-----\n\nAAEC\n=AB==\n",
         {},
         "no crc found in armored message."},
        {"checksum cut short",
         "-----BEGIN PGP MESSAGE-----\n\nAAEC\n=AB",
         {},
         "no crc found in armored message."},
        {"content ends inside a group",
         "-----BEGIN PGP MESSAGE-----\n\nAAEC\nAw",
         {},
         "unexpected end of file in armored stream."},
        {"character outside the alphabet",
         "-----BEGIN PGP MESSAGE-----\n\nAA*C\n",
         {},
         "invalid character in armored message."},
        {"dash inside a group",
         "-----BEGIN PGP MESSAGE-----\n\nAA\n-----END\n",
         {},
         "invalid character in armored message."},
        {"digit after padding",
         "-----BEGIN PGP MESSAGE-----\n\nAA=A\n",
         {},
         "invalid character in armored message."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t perRead : {std::size_t{1}, std::size_t{5}, std::size_t{100000}}) {
            for (std::size_t readSize : test::kReadSizes) {
                SCOPED_TRACE(std::to_string(perRead) + "/" + std::to_string(readSize));
                std::string failure;
                Bytes got = decode(c.input, perRead, readSize, &failure);
                if (c.failure != nullptr) {
                    ASSERT_EQ(failure, c.failure);
                } else {
                    ASSERT_EQ(failure, "");
                    ASSERT_EQ(got, c.expected);
                }
            }
        }
    }
}

// RFC 9580 §6.1: where the checksum is optional, the tail line ends the data without one; one
// that is there is checked as before, and the data must still end on a whole group.
TEST(ArmorReader, AChecksumLineMayBeLeftOutWhereItIsOptional) {
    auto noCrc = [](ArmorOptions& o) { o.withCrc = false; };

    struct OptionalCase {
        std::string name;
        std::string input;
        Bytes expected;
        const char* failure;
    };

    std::vector<OptionalCase> cases;
    for (std::size_t size : {0, 1, 2, 3, 100}) {
        const Bytes data = sample(size);
        cases.push_back({"no checksum, " + std::to_string(size) + " octets",
                         armor(data, with(noCrc)),
                         data,
                         nullptr});
        cases.push_back(
            {"checksum, " + std::to_string(size) + " octets", armor(data), data, nullptr});
    }
    cases.push_back({"wrong checksum",
                     armor(sample(100), with([](ArmorOptions& o) { o.rightCrc = false; })),
                     {},
                     "crc check failed in armored message."});
    cases.push_back({"dash inside a group",
                     "-----BEGIN PGP MESSAGE-----\n\nAA\n-----END\n",
                     {},
                     "invalid character in armored message."});
    for (const OptionalCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t perRead : {std::size_t{1}, std::size_t{100000}}) {
            try {
                ArmorReader reader(std::make_unique<test::TrickleInput>(c.input, perRead),
                                   ArmorReader::Checksum::Optional);
                Bytes got = test::readAllWith(reader, 7);
                EXPECT_EQ(c.failure, nullptr);
                EXPECT_EQ(got, c.expected);
            } catch (const Failure& f) {
                ASSERT_NE(c.failure, nullptr) << f.message().value_or("");
                EXPECT_EQ(f.message().value_or(""), c.failure);
            }
        }
    }
}

TEST(ArmorReader, ReportsWhetherArmorWasFound) {
    ArmorReader none(std::make_unique<test::TrickleInput>(std::string("no armor"), 100));
    EXPECT_FALSE(none.armorFound());
    ArmorReader clear(std::make_unique<test::TrickleInput>(
        std::string("-----BEGIN PGP SIGNED MESSAGE-----\n\nx"), 100));
    EXPECT_TRUE(clear.armorFound());
    EXPECT_TRUE(clear.clearSigned());
}

// Reads nothing of the data at construction, and decodes only as far as asked.
TEST(ArmorReader, IsLazy) {
    const Bytes data = sample(300);
    const std::string text = armor(data, with([](ArmorOptions& o) { o.rightCrc = false; }));
    auto input = std::make_unique<test::TrickleInput>(text, 1);
    test::TrickleInput* raw = input.get();
    ArmorReader reader(std::move(input));
    std::size_t headerEnd = text.find("\n\n") + 2;
    EXPECT_EQ(raw->consumed(), headerEnd);
    Bytes first(30);
    ASSERT_EQ(platform::io::readFully(reader, first), 30u);
    EXPECT_EQ(first, Bytes(data.begin(), data.begin() + 30));
    EXPECT_EQ(raw->consumed(), headerEnd + 40);  // 10 groups of four characters
    // The wrong checksum is met only when the data has been read to its end.
    Bytes rest(270);
    ASSERT_EQ(platform::io::readFully(reader, rest), 270u);
    std::uint8_t more = 0;
    EXPECT_THROW(reader.read({&more, 1}), Failure);
}

// A failure of the stream below passes through unchanged, at construction when it comes
// before the end of the armor headers.
TEST(ArmorReader, PassesFailuresOfTheStreamBelow) {
    class Broken final : public platform::io::InputStream {
      public:
        std::size_t read(std::span<std::uint8_t>) override {
            platform::fail(platform::FailureKind::Io, "broken below");
        }
    };

    try {
        ArmorReader reader(std::make_unique<Broken>());
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), platform::FailureKind::Io);
        EXPECT_EQ(f.message().value_or(""), "broken below");
    }
}

}  // namespace

#include "platform/openpgp/object_reader.h"

namespace {

// Behind an encrypted data packet of definite or partial length the checksum is never reached;
// behind one of indeterminate length the body runs into it.
TEST(ArmorReader, ChecksumIsReachedOnlyBehindAnIndeterminateLength) {
    using test::Framing;
    const Bytes body = sample(500);
    const Bytes pkesk = test::packet(1, test::pkeskBody(1, 1, test::mpi({0x42})), Framing::Old1);

    struct PacketCase {
        const char* name;
        Bytes encrypted;
        const char* failure;
    };

    const PacketCase cases[] = {
        {"definite", test::packet(18, body, Framing::New5), nullptr},
        {"partial", test::partialPacket(18, body, {8}), nullptr},
        {"indeterminate",
         test::packet(9, body, Framing::OldIndeterminate),
         "crc check failed in armored message."},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = armor(test::concat({pkesk, c.encrypted}),
                                 with([](ArmorOptions& o) { o.rightCrc = false; }));
        platform::openpgp::ObjectReader reader(
            std::make_unique<ArmorReader>(std::make_unique<test::TrickleInput>(text, 3)));
        auto object = reader.next();
        ASSERT_TRUE(object);
        auto& list = object->encryptedDataList();
        try {
            EXPECT_EQ(test::readAllWith(*list.data.body, 64), body);
            EXPECT_EQ(c.failure, nullptr);
        } catch (const Failure& f) {
            ASSERT_NE(c.failure, nullptr);
            EXPECT_EQ(f.message().value_or(""), c.failure);
        }
    }
}

}  // namespace
