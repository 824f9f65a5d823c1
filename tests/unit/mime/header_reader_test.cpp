#include "platform/mime/header_reader.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "reading_test_streams.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace platform::mime {
namespace {

using testing::octets;
using testing::ScriptedInput;
using Lines = std::vector<std::pair<std::string, std::string>>;  // name, line

Lines linesOf(const HeaderList& list) {
    Lines result;
    for (const HeaderEntry& entry : list.entries()) {
        result.emplace_back(entry.name, entry.line.value_or("<none>"));
    }
    return result;
}

struct BlockCase {
    const char* name;
    std::string input;
    Lines lines;
    std::size_t end;
    bool terminated;
};

const std::vector<BlockCase>& blockCases() {
    static const std::vector<BlockCase> cases = {
        {"empty", "", {}, 0, false},
        {"CR LF", "A: 1\r\nB: 2\r\n\r\nbody", {{"A", "A: 1"}, {"B", "B: 2"}}, 14, true},
        {"LF only", "A: 1\nB: 2\n\nbody", {{"A", "A: 1"}, {"B", "B: 2"}}, 11, true},
        {"CR only", "A: 1\rB: 2\r\rbody", {{"A", "A: 1"}, {"B", "B: 2"}}, 11, true},
        {"mixed breaks",
         "A: 1\rB: 2\nC: 3\r\n\n",
         {{"A", "A: 1"}, {"B", "B: 2"}, {"C", "C: 3"}},
         17,
         true},
        {"CR then CR LF ends at the second", "A: 1\r\r\nx", {{"A", "A: 1"}}, 7, true},
        {"continuations joined with CR LF",
         "Subject: a\n b\r\n\tc\r\n\r\n",
         {{"Subject", "Subject: a\r\n b\r\n\tc"}},
         21,
         true},
        {"blank line continues",
         "A: 1\r\n \t\r\nB: 2\r\n\r\n",
         {{"A", "A: 1\r\n \t"}, {"B", "B: 2"}},
         18,
         true},
        {"no empty line", "A: 1\r\nB", {{"A", "A: 1"}, {"B", "B"}}, 7, false},
        {"break at the end only", "A: 1\r\n", {{"A", "A: 1"}}, 6, false},
        {"text lines without a header block",
         "line one\nline two",
         {{"line one", "line one"}, {"line two", "line two"}},
         17,
         false},
        {"leading empty line", "\r\nA: 1\r\n", {}, 2, true},
        {"leading continuation stands alone, as it stands",
         " X: 1 \r\nY: 2\r\n\r\n",
         {{"X", " X: 1 "}, {"Y", "Y: 2"}},
         16,
         true},
        {"leading blank line kept", " \r\nY: 2\r\n\r\n", {{"", " "}, {"Y", "Y: 2"}}, 11, true},
        {"octets kept one for one",
         "X: \xE9\xFF\x00!\r\n\r\n"s,
         {{"X", "X: \xE9\xFF\x00!"s}},
         11,
         true},
    };
    return cases;
}

TEST(ReadHeaderBlock, SplitsLinesAndFindsTheEnd) {
    for (const BlockCase& c : blockCases()) {
        SCOPED_TRACE(c.name);
        HeaderBlock block = readHeaderBlock(octets(c.input));
        EXPECT_EQ(linesOf(block.headers), c.lines);
        EXPECT_EQ(block.end, c.end);
        EXPECT_EQ(block.terminated, c.terminated);
    }
}

TEST(HeaderFieldLine, NameThenColonOrAContinuation) {
    const std::pair<const char*, bool> cases[] = {
        {"Subject: x", true},
        {"X-A:", true},
        {" continued", true},
        {"\tcontinued", true},
        {"Subject : x", false},  // white space before the colon
        {"Subject", false},
        {": x", false},
        {"Sub\x7Fject: x", false},
        {"Sub\xC3ject: x", false},
        {"", false},
    };
    for (const auto& [line, field] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(isHeaderFieldLine(line), field);
    }
}

TEST(BeginsWithHeaderBlock, OnlyFieldsBeforeAnEmptyLine) {
    const std::pair<std::string, bool> cases[] = {
        {"A: 1\r\n\r\nbody", true},
        {"A: 1\n b\n\n", true},
        {"A: 1\rB: 2\r\r", true},
        {"\r\nbody", true},
        {"A: 1\r\n", false},  // no empty line
        {"A: 1", false},
        {"", false},
        {"hello world\r\n\r\n", false},
        {"A: 1\r\nnot a field\r\n\r\n", false},
    };
    for (const auto& [text, block] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(beginsWithHeaderBlock(octets(text)), block);
    }
}

TEST(ReadHeaderLines, GivesTheSameEntriesAtEveryReadSize) {
    for (const BlockCase& c : blockCases()) {
        for (std::size_t step : testing::kReadSizes) {
            SCOPED_TRACE(std::string(c.name) + ", read size " + std::to_string(step));
            ScriptedInput in(c.input, step);
            EXPECT_EQ(linesOf(readHeaderLines(in)), c.lines);
        }
    }
}

TEST(ReadHeaderLines, WrapsAFailureOfTheStream) {
    for (std::size_t step : testing::kReadSizes) {
        SCOPED_TRACE(step);
        ScriptedInput in("Version: 1\r\nX: 2", step, "bad input");
        try {
            readHeaderLines(in);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Mime);
            EXPECT_EQ(failure.message(), "Error in input stream");
            ASSERT_NE(failure.cause(), nullptr);
            EXPECT_EQ(failure.cause()->kind(), FailureKind::Io);
            EXPECT_EQ(report(failure),
                      "mime error: Error in input stream;\n  nested exception is:\n"
                      "\tio error: bad input");
        }
    }
}

TEST(ReadHeaderLines, ReadsNothingBehindTheEmptyLine) {
    // The stream fails on the first read after its data: a reader that looked past the empty
    // line would meet that failure.
    const char* const inputs[] = {"Version: 1\r\n\r\n", "Version: 1\n\n", "Version: 1\r\r", "\r"};
    for (const char* input : inputs) {
        for (std::size_t step : testing::kReadSizes) {
            SCOPED_TRACE(std::string(input) + std::to_string(step));
            ScriptedInput in(input, step, "read too far");
            HeaderList list = readHeaderLines(in);
            EXPECT_EQ(list.joined("version", " ").value_or("1"), "1");
        }
    }
}

}  // namespace
}  // namespace platform::mime
