// uudecoding stream: begin/end framing, the exact "UUDecoder: " fault texts, line endings, and
// read-size sweeps over a round trip.
#include "codec_test_streams.h"
#include "platform/core/failure.h"
#include "platform/mime/transfer_encoding.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::TrickleInput;

void expectDecodes(std::string_view input,
                   std::string_view octets,
                   const std::optional<std::string>& failure) {
    testing::expectDecodesAtEverySize("x-uue", input, octets, failure);
}

TEST(UuDecode, DecodesFramedData) {
    struct Case {
        const char* name;
        std::string input;
        std::string octets;
    };

    const Case cases[] = {
        {"LF lines", "begin 644 cat.txt\n#0V%T\n`\nend\n", "Cat"},
        {"CR LF lines", "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", "Cat"},
        {"CR lines, no final break", "begin 644 cat.txt\r#0V%T\r`\rend", "Cat"},
        {"lines before begin are skipped",
         "hello\n\nBEGIN x\nbegin 600 a b\n#0V%T\n \nend\n",
         "Cat"},
        {"space as zero, count 0 line of a space",
         "begin 644 z\n\"    \n \nend\n",
         std::string(2, '\0')},
        {"end without a count 0 line", "begin 644 cat.txt\n#0V%T\nend\n", "Cat"},
        {"empty lines skipped", "begin 644 cat.txt\n\n#0V%T\n\nend\n", "Cat"},
        {"characters beyond the count ignored", "begin 644 c\n!0V%T\nend\n", "C"},
        {"signed mode", "begin -12 c\nend\n", ""},
        {"nothing read after end", "begin 644 c\nend\n\x01garbage", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(c.input, c.octets, std::nullopt);
    }
}

TEST(UuDecode, FaultTexts) {
    struct Case {
        const char* name;
        std::string input;
        std::string octets;  // delivered before the fault
        std::string failure;
    };

    const Case cases[] = {
        {"empty", "", "", "UUDecoder: Missing begin"},
        {"no begin line", "hello\nworld\n", "", "UUDecoder: Missing begin"},
        {"mode not a number",
         "begin abc x.txt\n",
         "",
         "UUDecoder: Error in mode: For input string: \"abc\""},
        {"no mode", "begin\n", "", "UUDecoder: Error in mode: For input string: \"\""},
        {"short mode", "begin 6\n", "", "UUDecoder: Error in mode: For input string: \"6\""},
        {"no name", "begin 644\n", "", "UUDecoder: Missing name: begin 644"},
        {"name of nothing", "begin 644 \r\n", "", "UUDecoder: Missing name: begin 644 "},
        {"data ends after begin", "begin 644 a\n", "", "UUDecoder: Missing end at EOF"},
        {"data ends after a line", "begin 644 a\n#0V%T\n", "Cat", "UUDecoder: Missing end at EOF"},
        {"count 0 line at the end",
         "begin 644 a\n#0V%T\n`\n",
         "Cat",
         "UUDecoder: Missing End after count 0 line"},
        {"count 0 line then END",
         "begin 644 a\n`\nEND\n",
         "",
         "UUDecoder: Missing End after count 0 line"},
        {"count character below space",
         "begin 644 a\n#0V%T\n\t0V%T\n",
         "Cat",
         "UUDecoder: Buffer format error"},
        {"line shorter than its count", "begin 644 a\n#0V\n", "", "UUDecoder: Short buffer error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(c.input, c.octets, c.failure);
    }
}

TEST(UuDecode, RoundTripsEveryOctetValue) {
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        data += static_cast<char>(i * 7 % 256);
    }
    // Classic 45-octet lines, "`" for a zero sextet.
    auto character = [](unsigned sextet) { return sextet == 0 ? '`' : char(' ' + sextet); };
    std::string encoded = "begin 644 data.bin\n";
    for (std::size_t at = 0; at < data.size(); at += 45) {
        std::string chunk = data.substr(at, 45);
        encoded += character(static_cast<unsigned>(chunk.size()));
        chunk.resize((chunk.size() + 2) / 3 * 3, '\0');
        for (std::size_t i = 0; i < chunk.size(); i += 3) {
            unsigned v = static_cast<unsigned char>(chunk[i]) << 16 |
                         static_cast<unsigned char>(chunk[i + 1]) << 8 |
                         static_cast<unsigned char>(chunk[i + 2]);
            for (int shift = 18; shift >= 0; shift -= 6) {
                encoded += character(v >> shift & 63);
            }
        }
        encoded += '\n';
    }
    encoded += "`\nend\n";
    expectDecodes(encoded, data, std::nullopt);
}

}  // namespace
}  // namespace platform::mime
