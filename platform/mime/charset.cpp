#include "platform/mime/charset.h"

#include <algorithm>
#include <array>
#include <langinfo.h>

namespace platform::mime {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Alias {
    std::string_view codeset;  // lower case
    std::string_view mime;
};

// glibc and BSD spellings whose MIME name is not simply their lower-case form.
constexpr std::array<Alias, 16> kAliases = {{
    {"ansi_x3.4-1968", "us-ascii"},
    {"ascii", "us-ascii"},
    {"646", "us-ascii"},
    {"utf8", "utf-8"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"euc-cn", "gb2312"},
    {"eucjp", "euc-jp"},
    {"euckr", "euc-kr"},
    {"euccn", "gb2312"},
    {"big5hkscs", "big5-hkscs"},
    {"koi8r", "koi8-r"},
    {"koi8u", "koi8-u"},
    {"tis620", "tis-620"},
    {"cp936", "gbk"},
    {"cp949", "euc-kr"},
}};

// EBCDIC code pages, by IBM number.
constexpr std::array<int, 34> kEbcdic = {
    37,  273, 277, 278, 280, 284, 285, 290,  297,  420,  424,  500,  833,  836,  838,  870,  871,
    875, 918, 930, 933, 935, 937, 939, 1025, 1026, 1047, 1097, 1112, 1122, 1123, 1140, 1148, 1149,
};

bool isEbcdicNumber(std::string_view digits) {
    if (!allDigits(digits) || digits.size() > 6) {
        return false;
    }
    int number = 0;
    for (char c : digits) {
        number = number * 10 + (c - '0');
    }
    // 1140..1149 are the euro variants of the code pages above.
    if (number >= 1140 && number <= 1149) {
        return true;
    }
    return std::find(kEbcdic.begin(), kEbcdic.end(), number) != kEbcdic.end();
}

}  // namespace

std::string mimeCharsetName(std::string_view codeset) {
    if (codeset.empty()) {
        return "us-ascii";
    }
    std::string name = lowered(codeset);
    for (const Alias& alias : kAliases) {
        if (name == alias.codeset) {
            return std::string(alias.mime);
        }
    }
    // "ISO8859-1" and "ISO_8859-1" are BSD and glibc spellings of "iso-8859-1".
    for (std::string_view prefix : {"iso8859-", "iso_8859-", "iso8859_"}) {
        if (startsWith(name, prefix)) {
            return "iso-8859-" + name.substr(prefix.size());
        }
    }
    if (startsWith(name, "cp125") && name.size() == 6 && allDigits(name.substr(2))) {
        return "windows-" + name.substr(2);
    }
    return name;
}

std::string defaultCharset() {
    const char* codeset = nl_langinfo(CODESET);
    return mimeCharsetName(codeset != nullptr ? codeset : "");
}

bool writesCrLfAsAscii(std::string_view charset) {
    std::string name = lowered(charset);
    std::string_view rest = name;
    if (startsWith(rest, "x-")) {
        rest.remove_prefix(2);
    }
    for (std::string_view wide : {"utf-16",
                                  "utf16",
                                  "utf-32",
                                  "utf32",
                                  "ucs-2",
                                  "ucs2",
                                  "ucs-4",
                                  "ucs4",
                                  "unicodebig",
                                  "unicodelittle"}) {
        if (startsWith(rest, wide)) {
            return false;
        }
    }
    if (startsWith(rest, "ebcdic")) {
        return false;
    }
    for (std::string_view prefix : {"ibm-", "ibm", "cp-", "cp", "csibm"}) {
        if (startsWith(rest, prefix)) {
            return !isEbcdicNumber(rest.substr(prefix.size()));
        }
    }
    return true;
}

}  // namespace platform::mime
