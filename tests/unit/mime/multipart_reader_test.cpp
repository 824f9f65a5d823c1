#include "platform/mime/multipart_reader.h"

#include "platform/core/failure.h"
#include "platform/mime/content_type.h"
#include "reading_test_streams.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::octets;
using testing::text;

struct Part {
    std::vector<std::string> lines;  // header lines
    std::string content;

    bool operator==(const Part&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Part& part) {
    out << "{";
    for (const std::string& line : part.lines) {
        out << ::testing::PrintToString(line) << " ";
    }
    return out << "| " << ::testing::PrintToString(part.content) << "}";
}

std::vector<Part> partsOf(const std::vector<BodyPart>& parts) {
    std::vector<Part> result;
    for (const BodyPart& part : parts) {
        Part p;
        for (const HeaderEntry& entry : part.headers().entries()) {
            p.lines.push_back(entry.line.value_or("<none>"));
        }
        p.content = text(part.content());
        result.push_back(p);
    }
    return result;
}

struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> boundary;
    std::vector<Part> parts;
};

TEST(ReadMultipart, SplitsAtDelimiterLines) {
    const std::optional<std::string> b("b");
    const Case cases[] = {
        {"CR LF with preamble and epilogue",
         "preamble\r\n--b\r\nA: 1\r\n\r\nbody1\r\n--b\r\n\r\nbody2\r\n--b--\r\nepilogue\r\n",
         b,
         {{{"A: 1"}, "body1"}, {{}, "body2"}}},
        {"LF only", "--b\nA: 1\n\nx\ny\n--b\n\nz\n--b--\n", b, {{{"A: 1"}, "x\ny"}, {{}, "z"}}},
        {"CR only", "--b\rA: 1\r\rx\ry\r--b\r\rz\r--b--\r", b, {{{"A: 1"}, "x\ry"}, {{}, "z"}}},
        {"only one break before the delimiter is taken",
         "--b\r\n\r\nx\r\n\r\n--b--",
         b,
         {{{}, "x\r\n"}}},
        {"trailing white space on delimiter lines",
         "--b \t\r\n\r\nx\r\n--b--\t \r\n",
         b,
         {{{}, "x"}}},
        {"missing close runs to the end",
         "--b\r\n\r\nx\r\n--b\r\n\r\ny\r\n",
         b,
         {{{}, "x"}, {{}, "y\r\n"}}},
        {"three parts with an empty last one",
         "--b\r\n\r\n1\r\n--b\r\n\r\n2\r\n--b\r\n--b--",
         b,
         {{{}, "1"}, {{}, "2"}, {{}, ""}}},
        {"delimiter as the last line", "--b", b, {{{}, ""}}},
        {"headers without an empty line", "--b\r\nA: 1\r\n--b--", b, {{{"A: 1"}, ""}}},
        {"lines that only begin like a delimiter",
         "--b\r\n\r\n--bx\r\n --b\r\n--b--x\r\n--b--",
         b,
         {{{}, "--bx\r\n --b\r\n--b--x"}}},
        {"boundary with specials",
         "--=_P.0_-1\r\n\r\nx\r\n--=_P.0_-1--",
         std::optional<std::string>("=_P.0_-1"),
         {{{}, "x"}}},
        {"no boundary: first line beginning with --",
         "text\r\n--\r\n-----\r\n--xyz\r\n\r\nA\r\n--xyz\r\n\r\nB\r\n--xyz--\r\n",
         std::nullopt,
         {{{}, "A"}, {{}, "B"}}},
        {"no boundary: four dashes are a delimiter",
         "----\r\n\r\nA\r\n------\r\n",
         std::nullopt,
         {{{}, "A"}}},
        {"no boundary: trailing white space trimmed",
         "--q  \r\n\r\nA\r\n--q--",
         std::nullopt,
         {{{}, "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> boundary;
        if (c.boundary) {
            boundary = *c.boundary;
        }
        EXPECT_EQ(partsOf(readMultipart(octets(c.content), boundary)), c.parts);
        EXPECT_EQ(partsOf({readFirstPart(octets(c.content), boundary)}).front(), c.parts.front());
    }
}

// Both readings of a content, all of its parts and only the first, fail alike.
void expectMissingStart(const std::string& content, std::optional<std::string_view> boundary) {
    const std::pair<const char*, std::function<void()>> readings[] = {
        {"all parts", [&] { readMultipart(octets(content), boundary); }},
        {"the first part", [&] { readFirstPart(octets(content), boundary); }},
    };
    for (const auto& [name, read] : readings) {
        SCOPED_TRACE(name);
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Mime);
            EXPECT_EQ(failure.message(), "Missing start boundary");
        }
    }
}

TEST(ReadMultipart, FailsWithoutAStartBoundary) {
    const std::pair<const char*, const char*> cases[] = {
        {"empty", ""},
        {"no delimiter line", "text\r\n-b\r\n --b\r\n"},
        {"close delimiter first", "--b--\r\n--b\r\n\r\nx\r\n--b--"},
        {"other boundary", "--c\r\n\r\nx\r\n--c--"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        expectMissingStart(content, "b");
    }
    SCOPED_TRACE("without boundary");
    expectMissingStart("-----\r\n--\r\ntext\r\n", std::nullopt);
}

TEST(MultipartReader, ReadsOnFirstDemandAndPartsAreViews) {
    std::string content = "--b\r\nContent-Type: a/b\r\n\r\nxyz\r\n--b\r\n\r\n2\r\n--b--\r\n";
    ContentType type = ContentType::parse("multipart/mixed; boundary=\"b\"");
    MultipartReader reader(octets(content), type.parameter("boundary"));
    ASSERT_EQ(reader.count(), 2u);
    std::span<const std::uint8_t> body = reader.part(0).content();
    EXPECT_EQ(body.data(), reinterpret_cast<const std::uint8_t*>(content.data()) + 26);
    EXPECT_EQ(reader.part(0).contentType(), "a/b");
    EXPECT_EQ(reader.part(1).contentType(), "text/plain");

    MultipartReader bad(octets("no delimiter"), "b");  // constructing never fails
    EXPECT_THROW(bad.count(), Failure);
}

TEST(ReadMultipart, LargeContentIsReadInOnePass) {
    // Many short lines, some beginning with "-", and one long line: a scan that restarted per
    // line or per candidate would not finish in reasonable time.
    std::string content = "--b\r\n\r\n";
    for (int i = 0; i < 300000; ++i) {
        content += (i % 3 == 0) ? "--c\n" : (i % 3 == 1 ? "x\r" : "-\r\n");
    }
    content += std::string(4 << 20, 'y');
    content += "\r\n--b\r\n\r\nlast\r\n--b--\r\n";
    std::vector<BodyPart> parts = readMultipart(octets(content), "b");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].content().size(), content.size() - 7 - 22);
    EXPECT_EQ(text(parts[1].content()), "last");
}

// The first part of many is read without searching the rest of the content.
TEST(ReadFirstPart, StopsAtTheDelimiterAfterIt) {
    std::string content = "--b\r\nA: 1\r\n\r\nfirst\r\n";
    const std::size_t firstEnd = content.size() + 5;  // its delimiter line, "--b\r\n"
    for (int i = 0; i < 10000; ++i) {
        content += "--b\r\n\r\nnext\r\n";
    }
    content += "--b--\r\n";
    MultipartScanWork work;
    BodyPart first = readFirstPart(octets(content), "b", &work);
    EXPECT_EQ(text(first.content()), "first");
    EXPECT_LE(work.octetsExamined, 2 * firstEnd);
}

// A long boundary over long lines made of its own octets: each line that holds the delimiter
// somewhere inside must be passed over at once, not searched again one octet further on.
TEST(ReadMultipart, ScanIsLinearWhateverTheBoundaryLength) {
    const std::string boundary(10000, '-');
    const std::string delimiter = "--" + boundary;
    const std::string longLine = "x" + std::string(1u << 20, '-');

    struct LongLineCase {
        const char* name;
        std::string content;
        std::size_t parts;
    };

    const LongLineCase cases[] = {
        {"in the preamble",
         longLine + "\r\n" + delimiter + "\r\n\r\nA\r\n" + delimiter + "--\r\n",
         1},
        {"inside the body parts",
         delimiter + "\r\n\r\n" + longLine + "\n" + longLine + "\r" + delimiter + "\r\n\r\n" +
             longLine + "\r\n" + delimiter + "--",
         2},
        {"many short lines",
         [&] {
             std::string content;
             for (int i = 0; i < 200; ++i) {
                 content += "x" + delimiter + "\r\n";
             }
             return content + delimiter + "\r\n\r\nA";
         }(),
         1},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        MultipartScanWork work;
        EXPECT_EQ(readMultipart(octets(c.content), boundary, &work).size(), c.parts);
        EXPECT_LE(work.octetsExamined, 4 * c.content.size());
    }
}

// A boundary that holds a line break can match no line, and the fallback scan for one is gone.
TEST(ReadMultipart, BoundaryWithALineBreakNeverStarts) {
    for (const char* boundary : {"a\r\nb", "a\nb", "a\r"}) {
        SCOPED_TRACE(boundary);
        std::string content = std::string("--") + boundary + "\r\n\r\nx\r\n";
        EXPECT_THROW(readMultipart(octets(content), std::string_view(boundary)), Failure);
    }
}

}  // namespace
}  // namespace platform::mime
