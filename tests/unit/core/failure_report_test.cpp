#include "platform/core/failure.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Carried, EscapesControlOctetsAndCutsLongText) {
    const struct {
        const char* name;
        std::string text;
        std::string carried;
    } cases[] = {
        {"short printable token", "x-gzip", "x-gzip"},
        {"empty", "", ""},
        {"line breaks and escape", "a\r\nb\x1b[2J", "a\\x0d\\x0ab\\x1b[2J"},
        {"NUL, TAB and DEL", std::string("\0\t\x7f", 3), "\\x00\\x09\\x7f"},
        {"octets above 0x7F pass", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"256 octets exactly", std::string(256, 'a'), std::string(256, 'a')},
        {"257 octets", std::string(257, 'a'), std::string(256, 'a') + "..."},
        {"cut before escaping", std::string(255, 'a') + "\n\n", std::string(255, 'a') + "\\x0a..."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(carried(c.text), c.carried);
    }
}

// Whatever a message holds, each failure of the chain is one line of the report.
TEST(Report, ControlOctetsInMessagesAreEscaped) {
    Failure inner(FailureKind::Io, "bad\r\nline");
    Failure outer(FailureKind::Mime, "Error\x1b in input stream", inner);
    EXPECT_EQ(report(outer),
              "mime error: Error\\x1b in input stream;\n  nested exception is:\n\t"
              "io error: bad\\x0d\\x0aline");
    EXPECT_EQ(std::string(outer.what()), report(outer));
    EXPECT_EQ(outer.message(), "Error\x1b in input stream");  // the message itself is kept
}

}  // namespace
}  // namespace platform
