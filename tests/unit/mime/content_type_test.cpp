#include "platform/mime/content_type.h"

#include "platform/core/failure.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    const char* name;
    std::string text;
    std::string primary;
    std::string sub;
    Params params;
};

TEST(ContentTypeParse, Accepts) {
    const ParseCase cases[] = {
        {"plain", "text/plain", "text", "plain", {}},
        {"spacing and case kept",
         " TEXT / Plain ; Charset = \"us-ascii\" ",
         "TEXT",
         "Plain",
         {{"charset", "us-ascii"}}},
        {"pgp mime",
         "multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n\tboundary=\"=-b\"",
         "multipart",
         "encrypted",
         {{"protocol", "application/pgp-encrypted"}, {"boundary", "=-b"}}},
        {"nested comments skipped", "text(a (b) c)/(x)plain (y ((z)))", "text", "plain", {}},
        {"escape in a comment", "a/b (x\\) y) ; n=v", "a", "b", {{"n", "v"}}},
        {"escapes in a quoted string", "a/b; x=\"q\\\"u\\\\o\"", "a", "b", {{"x", "q\"u\\o"}}},
        {"folding dropped in a quoted string", "a/b; x=\"1\r\n 2\"", "a", "b", {{"x", "1 2"}}},
        {"empty quoted value", "a/b; x=\"\"", "a", "b", {{"x", ""}}},
        {"later duplicate wins at the first position",
         "a/b; x=1; y=2; X=3",
         "a",
         "b",
         {{"x", "3"}, {"y", "2"}}},
        {"extended parameter is its own name",
         "multipart/encrypted; protocol*=us-ascii''application",
         "multipart",
         "encrypted",
         {{"protocol*", "us-ascii''application"}}},
        {"star subtype", "application/*", "application", "*", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContentType type = ContentType::parse(c.text);
        EXPECT_EQ(type.primaryType(), c.primary);
        EXPECT_EQ(type.subType(), c.sub);
        EXPECT_EQ(type.parameters().entries(), c.params);
    }
}

TEST(ContentTypeParse, LooksUpParametersIgnoringCaseAndNotExtended) {
    ContentType type = ContentType::parse("multipart/encrypted; PROTOCOL*=x; Boundary=b");
    EXPECT_EQ(type.parameter("protocol"), std::nullopt);
    EXPECT_EQ(type.parameter("Protocol*"), std::optional<std::string_view>("x"));
    EXPECT_EQ(type.parameter("BOUNDARY"), std::optional<std::string_view>("b"));
}

struct FailCase {
    const char* name;
    std::string text;
    std::string message;
};

TEST(ContentTypeParse, FailsWithTheOffendingToken) {
    const FailCase cases[] = {
        {"empty", "", "Expected MIME type, got null"},
        {"blank", " \t\r\n ", "Expected MIME type, got null"},
        {"only a comment", "(text/plain)", "Expected MIME type, got null"},
        {"slash first", "/plain", "Expected MIME type, got /"},
        {"quoted type", "\"text\"/plain", "Expected MIME type, got text"},
        {"no slash", "text", "Expected '/', got null"},
        {"space instead of slash", "text plain", "Expected '/', got plain"},
        {"no subtype", "text/", "Expected MIME subtype, got null"},
        {"special as subtype", "text/;", "Expected MIME subtype, got ;"},
        {"trailing semicolon", "text/plain;", "Expected parameter name, got \"null\""},
        {"special as name", "text/plain; =x", "Expected parameter name, got \"=\""},
        {"quoted name", "text/plain; \"n\"=x", "Expected parameter name, got \"n\""},
        {"no equals", "text/plain; a", "Expected '=', got \"null\""},
        {"word instead of equals", "text/plain; a b", "Expected '=', got \"b\""},
        {"no value", "text/plain; a=", "Expected parameter value, got \"null\""},
        {"special as value", "text/plain; a=;", "Expected parameter value, got \";\""},
        {"unquoted slash in a value",
         "multipart/encrypted; protocol=application/pgp-encrypted",
         "Expected ';', got \"/\""},
        {"word after the subtype", "text/plain x", "Expected ';', got \"x\""},
        {"control octet, shown as \\xhh",
         "text/pl\x01"
         "ain",
         "Expected ';', got \"\\x01\""},
        {"octet above ASCII", "text/plain\xE9", "Expected ';', got \"\xE9\""},
        {"unclosed quote", "text/plain; a=\"b", "Unbalanced quoted string"},
        {"escape at the end of a quote", "text/plain; a=\"b\\", "Unbalanced quoted string"},
        {"unclosed comment", "text/plain (x", "Unbalanced comments"},
        {"unclosed nested comment", "text/plain ((x)", "Unbalanced comments"},
        {"comment swallows the rest", "text (/plain", "Unbalanced comments"},
        {"earlier fault wins over a later unclosed quote",
         "text plain \"x",
         "Expected '/', got plain"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ContentType::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::MimeParse);
            EXPECT_EQ(failure.message(), c.message);
        }
    }
}

struct MatchCase {
    const char* name;
    ContentType constant;
    std::optional<std::string> candidate;
    bool matches;
};

TEST(ContentTypeMatch, FollowsTheRule) {
    const ContentType encrypted("multipart", "encrypted");
    const ContentType anyMultipart("multipart", "*");
    const ContentType pgpEncrypted("application", "pgp-encrypted");
    const MatchCase cases[] = {
        {"same", encrypted, "multipart/encrypted", true},
        {"case and parameters ignored", encrypted, "MultiPart/ENCRYPTED; protocol=\"x/y\"", true},
        {"candidate star subtype", encrypted, "multipart/*", true},
        {"candidate subtype starting with star", encrypted, "multipart/*x", true},
        {"constant star subtype", anyMultipart, "multipart/signed; micalg=pgp-sha1", true},
        {"constant star, primary in capitals", anyMultipart, "MULTIPART/mixed", true},
        {"other primary", anyMultipart, "text/plain", false},
        {"other subtype", encrypted, "multipart/encryptedx", false},
        {"star primary is not a wildcard", pgpEncrypted, "*/pgp-encrypted", false},
        {"lone star subtype", pgpEncrypted, "application/*", true},
        {"unparsable", encrypted, "multipart/encrypted; protocol=a/b", false},
        {"empty", encrypted, "", false},
        {"absent", encrypted, std::nullopt, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> candidate;
        if (c.candidate) {
            candidate = *c.candidate;
        }
        EXPECT_EQ(c.constant.match(candidate), c.matches);
    }
    EXPECT_TRUE(anyMultipart.match(ContentType("Multipart", "mixed")));
    EXPECT_TRUE(ContentType("multipart", "mixed").match(anyMultipart));
}

struct FormatCase {
    const char* name;
    ContentType type;
    Params added;
    std::string expected;
};

ContentType parsed(std::string_view text) {
    return ContentType::parse(text);
}

TEST(ContentTypeFormat, WritesAnewWithQuotingAndFolding) {
    const std::string x30(30, 'x');
    const std::string y30(30, 'y');
    const std::string z30(30, 'z');
    const std::string atom80(80, 'a');
    const FormatCase cases[] = {
        {"bare", ContentType("text", "plain"), {}, "text/plain"},
        {"added charset",
         ContentType("text", "plain"),
         {{"charset", "us-ascii"}},
         "text/plain; charset=us-ascii"},
        {"rewritten: names lowered, order kept, folds dropped",
         parsed("TEXT/Plain; Format=\"flowed\";\r\n DelSp=Yes"),
         {{"charset", "UTF-8"}},
         "TEXT/Plain; format=flowed; delsp=Yes; charset=UTF-8"},
        {"values quoted where required",
         ContentType("a", "b"),
         {{"sp", "a b"}, {"empty", ""}, {"eq", "x=y"}, {"q", "a\"b\\c"}, {"high", "\xE9"}},
         "a/b; sp=\"a b\"; empty=\"\"; eq=\"x=y\"; q=\"a\\\"b\\\\c\"; high=\"\xE9\""},
        {"controls quoted, line breaks escaped",
         ContentType("a", "b"),
         {{"t", "\t"}, {"crlf", "1\r\n2"}, {"lf", "1\n2"}},
         "a/b; t=\"\t\"; crlf=\"1\\\r\n2\"; lf=\"1\\\n2\""},
        {"long boundary breaks the line before it",
         ContentType("multipart",
                     "signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-sha256\""),
         {{"boundary", "----=_Part_0_-1234567.1700000000000"}},
         "multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-sha256\"; "
         "\r\n\tboundary=\"----=_Part_0_-1234567.1700000000000\""},
        {"short boundary stays on the line",
         ContentType("multipart", "mixed"),
         {{"boundary", "abc"}},
         "multipart/mixed; boundary=abc"},
        {"a later parameter breaks",
         ContentType("text", "plain"),
         {{"charset", "us-ascii"}, {"name", std::string(50, 'n')}},
         "text/plain; charset=us-ascii; \r\n\tname=" + std::string(50, 'n')},
        {"value folded further at its white space",
         ContentType("a", "b"),
         {{"n", x30 + " " + y30 + " " + z30}},
         "a/b; \r\n\tn=\"" + x30 + " " + y30 + "\r\n " + z30 + "\""},
        {"value without white space left long",
         ContentType("a", "b"),
         {{"n", atom80}},
         "a/b; \r\n\tn=" + atom80},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContentType type = c.type;
        for (const auto& [name, value] : c.added) {
            type.setParameter(name, value);
        }
        EXPECT_EQ(type.format(), c.expected);
    }
}

TEST(ContentTypeFormat, FoldedTextParsesBackAndKeepsLinesShort) {
    ContentType type("text", "plain");
    std::string words;
    for (int i = 0; i < 200; ++i) {
        words += "word" + std::to_string(i) + (i % 7 == 0 ? "\t" : " ");
    }
    words += "end";
    type.setParameter("title", words);
    type.setParameter("charset", "us-ascii");
    std::string text = type.format(14);
    std::size_t lineStart = 0;
    std::size_t used = 14;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        if (pos == text.size() || text[pos] == '\r') {
            EXPECT_LE(used + (pos - lineStart), 76u) << text.substr(lineStart, pos - lineStart);
            used = 0;
            lineStart = pos + 2;
        }
    }
    ContentType back = ContentType::parse(text);
    EXPECT_EQ(back.parameter("title"), std::optional<std::string_view>(words));
    EXPECT_EQ(back.parameter("charset"), std::optional<std::string_view>("us-ascii"));
}

}  // namespace
}  // namespace platform::mime
