// MIME names of locale codesets, the process default charset, and which charsets write CR LF as
// the two ASCII octets.
#include "platform/mime/charset.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace platform::mime {
namespace {

TEST(Charset, MapsCodesetsToMimeNames) {
    struct Case {
        const char* codeset;
        const char* mime;
    };

    const Case cases[] = {
        {"ANSI_X3.4-1968", "us-ascii"},
        {"", "us-ascii"},
        {"UTF-8", "utf-8"},
        {"utf8", "utf-8"},
        {"ISO-8859-1", "iso-8859-1"},
        {"ISO-8859-15", "iso-8859-15"},
        {"ISO8859-2", "iso-8859-2"},
        {"KOI8-R", "koi8-r"},
        {"EUC-JP", "euc-jp"},
        {"SHIFT_JIS", "Shift_JIS"},
        {"GB2312", "gb2312"},
        {"BIG5", "big5"},
        {"BIG5-HKSCS", "big5-hkscs"},
        {"CP1252", "windows-1252"},
        {"CP1251", "windows-1251"},
        {"TIS-620", "tis-620"},
        {"GB18030", "gb18030"},
        {"Some-Other_Set", "some-other_set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(mimeCharsetName(c.codeset), c.mime);
    }
}

TEST(Charset, DefaultFollowsTheLocaleCodeset) {
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(defaultCharset(), "us-ascii");
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(defaultCharset(), "utf-8");
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Charset, KnowsWhichCharsetsWriteCrLfPlainly) {
    struct Case {
        const char* charset;
        bool plain;
    };

    const Case cases[] = {
        {"us-ascii", true},  {"UTF-8", true},     {"iso-8859-1", true},    {"windows-1252", true},
        {"cp1252", true},    {"IBM437", true},    {"ibm00858", true},      {"x-unknown", true},
        {"", true},          {"Shift_JIS", true}, {"UTF-16", false},       {"utf-16be", false},
        {"UTF-16LE", false}, {"utf-32", false},   {"UTF-32BE", false},     {"UCS-2", false},
        {"ucs-4le", false},  {"ibm037", false},   {"IBM01140", false},     {"cp037", false},
        {"IBM-037", false},  {"ibm1047", false},  {"EBCDIC-CP-US", false}, {"cp500", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(writesCrLfAsAscii(c.charset), c.plain);
    }
}

}  // namespace
}  // namespace platform::mime
