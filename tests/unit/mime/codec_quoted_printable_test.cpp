// Quoted-printable decoding stream and encoder: soft breaks, malformed "=" kept, trailing white
// space, line breaks written as CR LF, the 76-character limit, and read/write-size sweeps.
#include "codec_test_streams.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/mime/codec/quoted_printable.h"
#include "platform/mime/transfer_encoding.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::TrickleInput;

// Quoted-printable decoding never fails.
std::string decode(std::string_view input, std::size_t trickle, std::size_t readSize) {
    return testing::decodeThrough("Quoted-Printable", input, trickle, readSize).octets;
}

void expectDecodes(std::string_view input, std::string_view octets) {
    testing::expectDecodesAtEverySize("Quoted-Printable", input, octets, std::nullopt);
}

std::string encode(std::string_view data) {
    io::ByteBuffer out;
    encodeQuotedPrintable({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, out);
    return std::string(out.text());
}

TEST(QuotedPrintable, DecodesAndNeverFails) {
    struct Case {
        const char* name;
        std::string input;
        std::string octets;
    };

    const Case cases[] = {
        {"plain text", "abc", "abc"},
        {"escape", "a=3Db=E9", "a=b\xe9"},
        {"lower-case escape", "a=3db", "a=b"},
        {"soft break CR LF", "a=\r\nb", "ab"},
        {"soft break LF", "a=\nb", "ab"},
        {"soft break lone CR", "a=\rb", "ab"},
        {"white space after the soft break's =", "a= \t\r\nb", "ab"},
        {"soft breaks only", "=\r\n=\n", ""},
        {"equals at the end", "abc=", "abc"},
        {"white space ending a line", "a \t\r\nb  \nc\t\rd", "a\r\nb\nc\rd"},
        {"white space ending the data", "a \t ", "a"},
        {"white space inside a line", "a \t b", "a \t b"},
        {"white space before an escape", "a \t=41", "a \tA"},
        {"white space before a soft break", "a \t=\r\nb", "a \tb"},
        {"hard breaks kept", "a\nb\r\nc\rd", "a\nb\r\nc\rd"},
        {"malformed second digit", "a=4G", "a=4G"},
        {"malformed first digit", "a=G4", "a=G4"},
        {"equals after equals", "a==41", "a=A"},
        {"one digit at the end", "a=4", "a=4"},
        {"equals then white space then text", "a= x", "a= x"},
        {"equals then digit then space", "=4 \r\n", "=4\r\n"},
        {"octets outside ASCII pass",
         std::string("\xff\x00\x80", 3),
         std::string("\xff\x00\x80", 3)},
        {"long white space run", std::string(10000, ' ') + "x", std::string(10000, ' ') + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(c.input, c.octets);
    }
}

TEST(QuotedPrintable, RandomInputDecodesAlikeAtEveryReadSize) {
    std::mt19937 random(67);
    const char alphabet[] = "a4F= \t\r\n";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string input(random() % 40, '\0');
        for (char& c : input) {
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        expectDecodes(input, decode(input, 4096, 4096));
    }
}

TEST(QuotedPrintable, EncodesByTheLineRules) {
    struct Case {
        const char* name;
        std::string input;
        std::string encoded;
    };

    const std::string a72(72, 'a'), a73(73, 'a'), a74(74, 'a'), a75(75, 'a');
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "abc~!", "abc~!"},
        {"equals", "a=b", "a=3Db"},
        {"space and tab inside a line", "a \tb", "a \tb"},
        {"space ending the content", "a ", "a=20"},
        {"tab ending the content", "a\t", "a=09"},
        {"white space ending lines", "a \r\nb\t\nc \rd", "a=20\r\nb=09\r\nc=20\r\nd"},
        {"lone LF", "a\nb", "a\r\nb"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb"},
        {"LF CR", "\n\r", "\r\n\r\n"},
        {"DEL, NUL and high octets", std::string("\x7f\x00\xe9", 3), "=7F=00=E9"},
        {"75 characters fit", a75, a75},
        {"76 characters break", a75 + "a", a75 + "=\r\na"},
        {"escape that fits at 75", a72 + "\xe9", a72 + "=E9"},
        {"escape that would reach 76", a73 + "\xe9", a73 + "=\r\n=E9"},
        {"equals after 74", a74 + "=", a74 + "=\r\n=3D"},
        {"space at 75 before text", a74 + " b", a74 + " =\r\nb"},
        {"final space after 75", a75 + " ", a75 + "=\r\n=20"},
        {"line break resets the count", a75 + "\n" + a75, a75 + "\r\n" + a75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.input), c.encoded);
    }
}

// Any content: lines stay within 76 characters, nothing but "=" and hex and printable ASCII
// appears, and decoding gives the content with its line breaks made CR LF.
TEST(QuotedPrintable, RandomContentRoundTripsAtEveryWriteSize) {
    std::mt19937 random(2045);
    const char alphabet[] = "ab= \t\r\n\xe9\x7f.";
    for (int round = 0; round < 200; ++round) {
        std::string data(random() % 300, '\0');
        for (char& c : data) {
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        SCOPED_TRACE(round);
        std::string normalized;
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '\r' || data[i] == '\n') {
                normalized += "\r\n";
                if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
                    ++i;
                }
            } else {
                normalized += data[i];
            }
        }
        const std::string encoded = encode(data);
        std::size_t start = 0;
        while (start <= encoded.size()) {
            std::size_t end = encoded.find("\r\n", start);
            std::string line = encoded.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_LE(line.size(), 76u);
            EXPECT_EQ(line.find_first_of("\r\n\x7f\xe9"), std::string::npos) << line;
            if (!line.empty()) {
                EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << line;
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 2;
        }
        EXPECT_EQ(decode(encoded, 4096, 4096), normalized);

        std::size_t step = testing::kSweepSizes[round % 6];
        io::ByteBuffer pieces;
        QuotedPrintableEncoder encoder(pieces);
        for (std::size_t at = 0; at < data.size(); at += step) {
            std::string_view piece = std::string_view(data).substr(at, step);
            encoder.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        }
        encoder.finish();
        EXPECT_EQ(pieces.text(), encoded);
    }
}

}  // namespace
}  // namespace platform::mime
