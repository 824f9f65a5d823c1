// Base64 decoding stream and encoder: RFC 4648 vectors, the exact fault texts with their
// "most recent characters" suffix, read-size sweeps and the 76-character line rule.
#include "codec_test_streams.h"
#include "platform/core/failure.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/mime/codec/base64.h"
#include "platform/mime/transfer_encoding.h"

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::TrickleInput;

testing::DecodeOutcome decode(std::string_view input, std::size_t trickle, std::size_t readSize) {
    return testing::decodeThrough("base64", input, trickle, readSize);
}

void expectDecodes(std::string_view input,
                   std::string_view octets,
                   const std::optional<std::string>& failure) {
    testing::expectDecodesAtEverySize("base64", input, octets, failure);
}

std::string encode(std::string_view data) {
    io::ByteBuffer out;
    encodeBase64({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, out);
    return std::string(out.text());
}

TEST(Base64, Rfc4648VectorsBothWays) {
    struct Case {
        const char* plain;
        const char* encoded;
    };

    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(encode(c.plain), c.encoded);
        expectDecodes(c.encoded, c.plain, std::nullopt);
    }
}

TEST(Base64, DecoderSkipsEverythingOutsideTheAlphabet) {
    struct Case {
        const char* name;
        std::string input;
        std::string octets;
    };

    const Case cases[] = {
        {"line breaks", "Zm9v\r\nYmFy\r\n", "foobar"},
        {"spaces inside a quantum", " Zm 9\tv ", "foo"},
        {"octets outside ASCII",
         "Zm\x80\xff"
         "9v",
         "foo"},
        {"line breaks inside the padding", "Zg=\r\n=", "f"},
        {"concatenated padded bodies", "Zg==Zg==Zm8=", "fffo"},
        {"junk only", "\r\n*!\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(c.input, c.octets, std::nullopt);
    }
}

TEST(Base64, FaultTextsAndRecentCharacters) {
    const std::string prefix = "BASE64Decoder: Error in encoded stream: ";
    const std::string eof2 = prefix + "needed 4 valid base64 characters but only got 2 before EOF";

    struct Case {
        const char* name;
        std::string input;
        std::string octets;  // delivered before the fault
        std::string failure;
    };

    const std::string longRun(100000, 'A');
    const Case cases[] = {
        {"eof after one",
         "Zm9vY",
         "foo",
         prefix + "needed 4 valid base64 characters but only got 1 before EOF" +
             ", the 5 most recent characters were: \"Zm9vY\""},
        {"eof after three, line breaks escaped",
         "Zm9v\r\nYmF\n",
         "foo",
         prefix + "needed 4 valid base64 characters but only got 3 before EOF" +
             ", the 10 most recent characters were: \"Zm9v\\r\\nYmF\\n\""},
        {"lone padding",
         "=",
         "",
         prefix + "needed at least 2 valid base64 characters, but only got 0" +
             " before padding character (=), the 1 most recent characters were: \"=\""},
        {"padding after one",
         "Zm9vY=",
         "foo",
         prefix + "needed at least 2 valid base64 characters, but only got 1" +
             " before padding character (=), the 6 most recent characters were: \"Zm9vY=\""},
        {"third padding character",
         "Zg===",
         "f",
         prefix + "needed at least 2 valid base64 characters, but only got 0" +
             " before padding character (=), the 5 most recent characters were: \"Zg===\""},
        {"only the last ten shown, tab escaped",
         "Zm9vYmFyZm9v\tY=",
         "foobarfoo",
         prefix + "needed at least 2 valid base64 characters, but only got 1" +
             " before padding character (=), the 10 most recent characters were: " +
             "\"mFyZm9v\\tY=\""},
        {"eof looking for padding",
         "Zm9vZg=",
         "foo",
         prefix + "hit EOF while looking for padding characters (=)" +
             ", the 7 most recent characters were: \"Zm9vZg=\""},
        {"eof looking for padding after a line break",
         "Zg=\r\n",
         "",
         prefix + "hit EOF while looking for padding characters (=)" +
             ", the 5 most recent characters were: \"Zg=\\r\\n\""},
        {"valid character after padding",
         "Zg=\nZ",
         "",
         prefix + "found valid base64 character after a padding character (=)" +
             ", the 5 most recent characters were: \"Zg=\\nZ\""},
        {"other octets in decimal",
         "Zg\x01\xff",
         "",
         eof2 + ", the 4 most recent characters were: \"Zg\\1\\255\""},
        {"recent characters across input blocks",
         longRun + "=",
         std::string(75000, '\0'),
         prefix + "needed at least 2 valid base64 characters, but only got 0" +
             " before padding character (=), the 10 most recent characters were: " +
             "\"AAAAAAAAA=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes(c.input, c.octets, c.failure);
    }
}

TEST(Base64, RoundTripsRandomOctetsAtEveryReadSize) {
    std::mt19937 random(2045);
    for (std::size_t size : {0, 1, 2, 3, 56, 57, 58, 1000, 70001}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        expectDecodes(encode(data), data, std::nullopt);
    }
}

// Whatever the input, faults included, the outcome does not depend on how the octets arrive.
TEST(Base64, RandomInputGivesTheSameOutcomeAtEveryReadSize) {
    std::mt19937 random(76);
    const char alphabet[] = "QUJDZg+/=\r\n \x01\xff";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string input(random() % 40, '\0');
        for (char& c : input) {
            c = alphabet[random() % (sizeof alphabet - 1)];
        }
        testing::DecodeOutcome once = decode(input, 4096, 4096);
        expectDecodes(input, once.octets, once.failure);
    }
}

TEST(Base64, EncoderBreaksAfterEveryFullLine) {
    struct Case {
        std::size_t octets;
        std::vector<std::size_t> lines;  // line lengths, in order
        bool endsWithBreak;
    };

    const Case cases[] = {
        {0, {}, false},
        {54, {72}, false},
        {55, {76}, true},
        {56, {76}, true},
        {57, {76}, true},
        {58, {76, 4}, false},
        {114, {76, 76}, true},
        {115, {76, 76, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octets);
        std::string out = encode(std::string(c.octets, '\x5a'));
        std::vector<std::size_t> lines;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t crlf = out.find("\r\n", start);
            std::size_t end = crlf == std::string::npos ? out.size() : crlf;
            EXPECT_EQ(out.substr(start, end - start).find_first_of("\r\n"), std::string::npos);
            lines.push_back(end - start);
            start = crlf == std::string::npos ? out.size() : crlf + 2;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0, c.endsWithBreak);
    }
}

TEST(Base64, EncoderGivesTheSameTextForAnyWriteSizes) {
    std::mt19937 random(1521);
    std::string data(5000, '\0');
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    const std::string whole = encode(data);
    for (std::size_t step : testing::kSweepSizes) {
        SCOPED_TRACE(step);
        io::ByteBuffer out;
        Base64Encoder encoder(out);
        for (std::size_t at = 0; at < data.size(); at += step) {
            std::string_view piece = std::string_view(data).substr(at, step);
            encoder.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        }
        encoder.finish();
        EXPECT_EQ(out.text(), whole);
        io::MemoryInput in(data);
        io::ByteBuffer streamed;
        encodeBase64(in, streamed);
        EXPECT_EQ(streamed.text(), whole);
    }
}

}  // namespace
}  // namespace platform::mime
