// Opening a content by its transfer-encoding name, the choice of the encoding a decoded content
// is written in, and writing in the chosen encoding.
#include "platform/mime/transfer_encoding.h"

#include "codec_test_streams.h"
#include "platform/core/failure.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::TrickleInput;

std::string readAllText(io::InputStream& in) {
    io::ByteBuffer out;
    io::readAll(in, out);
    return std::string(out.text());
}

TEST(OpenDecoded, PicksTheDecoderByNameIgnoringCase) {
    struct Case {
        std::optional<std::string_view> encoding;
        std::string_view raw;
        std::string_view decoded;
    };

    const Case cases[] = {
        {std::nullopt, "Zm9v=41", "Zm9v=41"},
        {"7bit", "Zm9v=41", "Zm9v=41"},
        {"8BIT", "Zm9v=41", "Zm9v=41"},
        {"Binary", "Zm9v=41", "Zm9v=41"},
        {"BASE64", "Zm9v", "foo"},
        {"Quoted-Printable", "Zm9v=41", "Zm9vA"},
        {"uuencode", "begin 644 a\n#0V%T\nend\n", "Cat"},
        {"X-UUENCODE", "begin 644 a\n#0V%T\nend\n", "Cat"},
        {"x-Uue", "begin 644 a\n#0V%T\nend\n", "Cat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding.value_or("(none)")));
        auto stream = openDecoded(c.encoding, std::make_unique<io::MemoryInput>(c.raw));
        EXPECT_EQ(readAllText(*stream), c.decoded);
    }
}

TEST(OpenDecoded, UnknownEncodingFails) {
    for (std::string_view name : {"x-gzip", "", "base-64", " base64"}) {
        SCOPED_TRACE(name);
        try {
            openDecoded(name, std::make_unique<io::MemoryInput>(std::string_view("x")));
            ADD_FAILURE() << "opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Io);
            EXPECT_EQ(failure.message(), "Unknown encoding: " + std::string(name));
        }
    }
}

TEST(ChooseTransferEncoding, FollowsTheRuleTable) {
    const ContentTraits text{true, false, true};
    const ContentTraits namedText{true, true, true};
    const ContentTraits namedWideText{true, true, false};
    const ContentTraits wideText{true, false, false};
    const ContentTraits binary{false, false, true};
    const ContentTraits namedBinary{false, true, true};
    const std::string line998(998, 'a'), line999(999, 'a');
    // 98 of the 256 octet values are ASCII (tab, LF, CR and 0x20..0x7E), 158 are not.
    std::string everyOctet;
    for (int c = 0; c < 256; ++c) {
        everyOctet += static_cast<char>(c);
    }
    constexpr auto k7 = TransferEncoding::SevenBit;
    constexpr auto kQp = TransferEncoding::QuotedPrintable;
    constexpr auto k64 = TransferEncoding::Base64;

    struct Case {
        const char* name;
        std::string content;
        ContentTraits traits;
        TransferEncoding expected;
    };

    const Case cases[] = {
        {"empty text", "", text, k7},
        {"empty other", "", binary, k7},
        {"ascii text with tab, CR, LF", "a\tb\r\nc\rd\n", text, k7},
        {"998-octet line", line998 + "\r\n" + line998, text, k7},
        {"999-octet line in text", "x\n" + line999, text, kQp},
        {"line counted across CR", line998 + "\r" + line998, text, k7},
        {"DEL is not ASCII", "ab\x7f", text, kQp},
        {"NUL is not ASCII", std::string("ab\0", 3), text, kQp},
        {"equal counts give base64", "a\xe9", text, k64},
        {"mostly non-ASCII text", "a\xe9\xe9", text, k64},
        {"one more ASCII octet", "ab\xe9", text, kQp},
        {"named text, plain CR LF charset", "ab\xe9", namedText, kQp},
        {"named text, wide charset", "ab\xe9", namedWideText, k64},
        {"named text, wide charset, long line", line999, namedWideText, k64},
        {"named text, wide charset, ascii", "abc", namedWideText, k7},
        {"unnamed text, wide charset", "ab\xe9", wideText, kQp},
        {"ascii other type", "abc\r\n", binary, k7},
        {"other type, 998-octet line", line998, binary, k7},
        {"other type, long line", line999, binary, k64},
        {"named other type, long line", line999, namedBinary, k64},
        {"other type, one non-ASCII octet", "abcdef\x80", binary, k64},
        {"every octet value", everyOctet, text, k64},
        {"every octet value, 60 more ASCII: equal", everyOctet + std::string(60, 'a'), text, k64},
        {"every octet value, 61 more ASCII", std::string(61, 'a') + everyOctet, text, kQp},
        {"controls and DEL against tabs and CRs",
         std::string(41, '\t') + std::string(40, '\x1f'),
         text,
         kQp},
        {"DEL against CR, equal", std::string(40, '\r') + std::string(40, '\x7f'), text, k64},
        {"long line across read blocks", std::string(200000, 'a'), text, kQp},
        {"999-octet line straddling reads", std::string(4000, '\n') + line999 + "\n", text, kQp},
        {"998-octet line straddling reads", std::string(4000, '\r') + line998 + "\r", text, k7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t step : {1, 7, 4096, 1 << 20}) {
            TrickleInput in(c.content, static_cast<std::size_t>(step));
            EXPECT_EQ(chooseTransferEncoding(in, c.traits), c.expected) << "step " << step;
        }
    }
}

TEST(ChooseTransferEncoding, ReadsToTheEndAfterTheChoiceIsSettled) {
    // The choice is settled at the first non-ASCII octet of a type other than text/*, but the
    // content is read to its end, so that a decoding failure behind it is met here and not
    // while the output is being written.
    const std::string content = std::string(10, 'a') + "\x80" + std::string(100, 'b');
    TrickleInput trickle(content, 1);
    EXPECT_EQ(chooseTransferEncoding(trickle, {false, false, true}), TransferEncoding::Base64);
    std::uint8_t next = 0;
    EXPECT_EQ(trickle.read({&next, 1}), 0u);

    auto decoded = openDecoded(
        "base64", std::make_unique<io::MemoryInput>(std::string_view("gICAgICA\r\nQQ")));
    EXPECT_THROW(chooseTransferEncoding(*decoded, {false, false, true}), Failure);
}

TEST(ChooseTransferEncoding, ReadFailuresPropagate) {
    auto decoded = openDecoded("base64", std::make_unique<io::MemoryInput>(std::string_view("QQ")));
    try {
        chooseTransferEncoding(*decoded, {true, false, true});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(),
                  "BASE64Decoder: Error in encoded stream: needed 4 valid base64 characters but "
                  "only got 2 before EOF, the 2 most recent characters were: \"QQ\"");
    }
}

TEST(WriteEncoded, WritesEachEncoding) {
    struct Case {
        TransferEncoding encoding;
        std::string_view content;
        std::string_view written;
    };

    const Case cases[] = {
        {TransferEncoding::SevenBit, "a \n", "a \n"},
        {TransferEncoding::QuotedPrintable, "a \n\xe9", "a=20\r\n=E9"},
        {TransferEncoding::Base64, "foob", "Zm9vYg=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(transferEncodingName(c.encoding)));
        io::MemoryInput in(c.content);
        io::ByteBuffer out;
        writeEncoded(c.encoding, in, out);
        EXPECT_EQ(out.text(), c.written);
    }
    EXPECT_EQ(transferEncodingName(TransferEncoding::SevenBit), "7bit");
    EXPECT_EQ(transferEncodingName(TransferEncoding::QuotedPrintable), "quoted-printable");
    EXPECT_EQ(transferEncodingName(TransferEncoding::Base64), "base64");
}

}  // namespace
}  // namespace platform::mime
