#include "platform/mime/body_part.h"

#include "platform/core/failure.h"
#include "platform/io/byte_buffer.h"
#include "platform/mime/file_name.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/transfer_encoding.h"
#include "reading_test_streams.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::octets;
using testing::text;

TEST(BodyPart, ReadsAnEntityFromOctetsAsViews) {
    std::string octetsText = "Content-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n";
    BodyPart part = BodyPart::read(octets(octetsText));
    EXPECT_EQ(part.contentType(), "application/pgp-encrypted");
    EXPECT_EQ(text(part.content()), "Version: 1\r\n");
    EXPECT_EQ(part.content().data(), reinterpret_cast<const std::uint8_t*>(octetsText.data()) + 43);
}

TEST(BodyPart, TextWithoutAHeaderBlockBecomesHeaderEntries) {
    BodyPart part = BodyPart::read(octets("just some text\nand more"));
    ASSERT_EQ(part.headers().size(), 2u);
    EXPECT_EQ(part.headers().entries()[0].line, "just some text");
    EXPECT_TRUE(part.content().empty());
    EXPECT_EQ(part.contentType(), "text/plain");
}

TEST(BodyPart, CreatedEmptyHasOnlyPlaceholders) {
    BodyPart part = BodyPart::createEmpty();
    EXPECT_TRUE(part.headers().fields().empty());
    EXPECT_GT(part.headers().size(), 0u);
    EXPECT_TRUE(part.content().empty());
    EXPECT_EQ(part.contentType(), "text/plain");
}

TEST(BodyPart, ContentTypeIsTheFirstValue) {
    BodyPart part = BodyPart::read(octets("content-type:  a/b\r\nContent-Type: c/d\r\n\r\n"));
    EXPECT_EQ(part.contentType(), "a/b");
}

struct NameCase {
    const char* name;
    std::string headers;
    std::optional<std::string> expected;
};

HeaderList headersOf(const std::string& block) {
    return readHeaderBlock(octets(block)).headers;
}

TEST(TransferEncoding, TakesTheTrimmedValueOrItsFirstAtom) {
    const NameCase cases[] = {
        {"absent", "A: 1\r\n", std::nullopt},
        {"blank", "Content-Transfer-Encoding:   \r\n", std::nullopt},
        {"known word trimmed", "Content-Transfer-Encoding:  base64 \t\r\n", "base64"},
        {"case kept", "content-transfer-encoding: Quoted-Printable\r\n", "Quoted-Printable"},
        {"uuencode word", "Content-Transfer-Encoding: x-uue\r\n", "x-uue"},
        {"unknown word", "Content-Transfer-Encoding: x-gzip\r\n", "x-gzip"},
        {"comments skipped", "Content-Transfer-Encoding: (c (n)) 7bit (later)\r\n", "7bit"},
        {"first atom", "Content-Transfer-Encoding: 8bit; x=y\r\n", "8bit"},
        {"specials before the atom", "Content-Transfer-Encoding: ;base64\r\n", "base64"},
        {"no atom at all", "Content-Transfer-Encoding: ; /\r\n", "; /"},
        {"unclosed comment", "Content-Transfer-Encoding: (base64\r\n", "(base64"},
        {"first header counts",
         "Content-Transfer-Encoding: binary\r\nContent-Transfer-Encoding: "
         "base64\r\n",
         "binary"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferEncoding(headersOf(c.headers)), c.expected);
    }
}

TEST(FileName, PrefersTheDispositionFileName) {
    const NameCase cases[] = {
        {"none", "Content-Type: text/plain\r\n", std::nullopt},
        {"disposition", "Content-Disposition: attachment; FileName=\"a b.txt\"\r\n", "a b.txt"},
        {"disposition over type",
         "Content-Type: text/plain; name=t.txt\r\nContent-Disposition: inline; filename=d.txt\r\n",
         "d.txt"},
        {"type name", "Content-Type: text/plain; name=\"t.txt\"\r\n", "t.txt"},
        {"disposition without file name",
         "Content-Disposition: inline\r\nContent-Type: a/b; name=t\r\n",
         "t"},
        {"unparsable disposition",
         "Content-Disposition: attachment; filename=a/b\r\nContent-Type: a/b; name=t\r\n",
         "t"},
        {"disposition type not an atom", "Content-Disposition: ; filename=x\r\n", std::nullopt},
        {"unparsable type", "Content-Type: a/b; name=t/u\r\n", std::nullopt},
        {"extended name not decoded", "Content-Type: a/b; name*=us-ascii''t\r\n", std::nullopt},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileName(headersOf(c.headers)), c.expected);
    }
}

std::string readAllText(io::InputStream& in) {
    io::ByteBuffer buffer;
    io::readAll(in, buffer);
    return std::string(buffer.text());
}

TEST(BodyPart, OpensItsContentDecoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"Content-Type: application/octet-stream\r\n\r\n-----BEGIN\r\n", "-----BEGIN\r\n"},
        {"Content-Transfer-Encoding: 7BIT\r\n\r\nx\r\n", "x\r\n"},
        {"Content-Transfer-Encoding: base64 (b)\r\n\r\nVmVyc2lvbjogMQ0K\r\n", "Version: 1\r\n"},
    };
    for (const auto& [entity, decoded] : cases) {
        SCOPED_TRACE(entity);
        BodyPart part = BodyPart::read(octets(entity));
        std::unique_ptr<io::InputStream> in = part.openDecodedContent();
        EXPECT_EQ(readAllText(*in), decoded);
    }
    BodyPart unknown = BodyPart::read(octets("Content-Transfer-Encoding: x-gzip\r\n\r\nx"));
    try {
        unknown.openDecodedContent();
        ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Io);
        EXPECT_EQ(failure.message(), "Unknown encoding: x-gzip");
    }
}

TEST(BodyPart, ControlPartHeadersAreReadBeforeADecodingFault) {
    // "Version: 1" CR LF CR LF in base64, then a group that cannot be decoded.
    BodyPart part = BodyPart::read(
        octets("Content-Transfer-Encoding: base64\r\n\r\nVmVyc2lvbjogMQ0KDQo=\r\nQUJD=Q\r\n"));
    std::unique_ptr<io::InputStream> in = part.openDecodedContent();
    EXPECT_EQ(readHeaderLines(*in).joined("version", " "), std::optional<std::string>("1"));

    BodyPart broken =
        BodyPart::read(octets("Content-Transfer-Encoding: base64\r\n\r\nVmVyc2lvbjog=Q\r\n"));
    std::unique_ptr<io::InputStream> brokenIn = broken.openDecodedContent();
    try {
        readHeaderLines(*brokenIn);
        ADD_FAILURE() << "read";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Mime);
        EXPECT_EQ(failure.message(), "Error in input stream");
        ASSERT_NE(failure.cause(), nullptr);
        EXPECT_EQ(failure.cause()->kind(), FailureKind::Io);
    }
}

}  // namespace
}  // namespace platform::mime
