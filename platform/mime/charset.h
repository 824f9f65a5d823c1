// Character set names for MIME (RFC 2045, section 5.1 "charset"; IANA names): the process's default
// charset, taken from the locale's codeset, and whether a charset writes CR LF as plain ASCII.
#pragma once

#include <string>
#include <string_view>

namespace platform::mime {

// The MIME name of a codeset as nl_langinfo(CODESET) gives it: "ANSI_X3.4-1968" is "us-ascii",
// "UTF-8" is "utf-8", "ISO-8859-N" is "iso-8859-N", "SHIFT_JIS" is "Shift_JIS", "CP125N" is
// "windows-125N", and a few other glibc spellings; any other codeset lower-cased. An empty
// codeset is "us-ascii".
std::string mimeCharsetName(std::string_view codeset);

// The charset of the process's locale (LC_CTYPE, as set up by setlocale at start-up) under its
// MIME name.
std::string defaultCharset();

// False for the charsets that do not write CR LF as the octets 0x0D 0x0A: UTF-16, UTF-32, UCS-2
// and UCS-4 in any byte order, and the EBCDIC code pages; true for every other name, unknown
// names included. Compared without regard to case.
bool writesCrLfAsAscii(std::string_view charset);

}  // namespace platform::mime
