#include "platform/mime/mime_message.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "reading_test_streams.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using testing::ScriptedInput;
using testing::text;
using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(const HeaderList& list) {
    Fields result;
    for (const HeaderList::Field& field : list.fields()) {
        result.emplace_back(field.name, field.value);
    }
    return result;
}

struct Case {
    const char* name;
    std::string input;
    Fields fields;
    std::string content;
};

TEST(MimeMessage, ReadsHeadersAndContentAtEveryReadSize) {
    const Case cases[] = {
        {"empty stream", "", {}, ""},
        {"headers and content",
         "A: 1\r\nB:  2 \r\n\r\nbody\r\n\r\nmore",
         {{"A", "1"}, {"B", "2 "}},
         "body\r\n\r\nmore"},
        {"no empty line", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
        {"LF lines, content unchanged", "A: 1\n\nx\r\ny\n", {{"A", "1"}}, "x\r\ny\n"},
        {"CR empty line followed by LF content", "A: 1\r\r\n\nx", {{"A", "1"}}, "\nx"},
        {"content only", "\r\nbody", {}, "body"},
    };
    for (const Case& c : cases) {
        for (std::size_t step : testing::kReadSizes) {
            SCOPED_TRACE(std::string(c.name) + ", read size " + std::to_string(step));
            ScriptedInput in(c.input, step);
            MimeMessage message(in);
            EXPECT_EQ(fieldsOf(message.headers()), c.fields);
            EXPECT_EQ(text(message.content()), c.content);
            EXPECT_EQ(message.source().size(), c.input.size());
        }
    }
}

struct FailCase {
    const char* name;
    std::string input;
    std::string report;
};

TEST(MimeMessage, WrapsAFailureOfTheStream) {
    const FailCase cases[] = {
        {"before any octet",
         "",
         "mime error: Error in input stream;\n  nested exception is:\n\tio error: broken"},
        {"inside the header block",
         "A: 1\r\nB: 2\r\n",
         "mime error: Error in input stream;\n  nested exception is:\n\tio error: broken"},
        {"right after the empty line",
         "A: 1\r\n\r\n",
         "mime error: IOException;\n  nested exception is:\n\tio error: broken"},
        {"inside the content",
         "A: 1\n\nbody",
         "mime error: IOException;\n  nested exception is:\n\tio error: broken"},
    };
    for (const FailCase& c : cases) {
        for (std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", read size " + std::to_string(step));
            ScriptedInput in(c.input, step, "broken");
            try {
                MimeMessage message(in);
                ADD_FAILURE() << "read";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.kind(), FailureKind::Mime);
                ASSERT_NE(failure.cause(), nullptr);
                EXPECT_EQ(failure.cause()->kind(), FailureKind::Io);
                EXPECT_EQ(report(failure), c.report);
            }
        }
    }
}

TEST(MimeMessage, HeadersChangeInPlaceAndContentSurvivesAMove) {
    std::string input = "Subject: s\r\nContent-Type: text/plain\r\n\r\nhello";
    io::MemoryInput in(input);
    MimeMessage message(in);
    message.headers().remove("Content-Type");
    EXPECT_EQ(message.contentType(), "text/plain");
    message.headers().set("Content-Type", "application/x");
    MimeMessage moved = std::move(message);
    EXPECT_EQ(moved.contentType(), "application/x");
    EXPECT_EQ(text(moved.content()), "hello");
    EXPECT_EQ(moved.content().data(), moved.source().data() + input.size() - 5);
}

}  // namespace
}  // namespace platform::mime
