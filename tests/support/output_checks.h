// Independent readers for checking what the filter writes: RFC 5322 header blocks, RFC 2045
// base64 and quoted-printable, RFC 4880 ASCII armor (Radix-64 with CRC-24, section 6) and
// packet framing (section 4.2). Written from the RFCs for the tests, sharing no filter code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view data);

// A case's name as a test name: every character but an ASCII letter or digit becomes '_', as
// googletest wants its parameterised names.
std::string testNameOf(std::string_view caseName);

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One header field: its name (text before the first colon, trimmed) and its whole text
// (continuation lines joined with CR LF, no final line break).
struct HeaderField {
    std::string name;
    std::string text;
};

struct SplitMessage {
    std::vector<HeaderField> fields;
    std::string body;        // every octet after the line that ends the header block
    bool emptyLine = false;  // whether an empty line ended the block (not the end of data)
};

// Reads a header block; lines end with CR LF, LF or CR. The block ends at the first empty line.
SplitMessage splitMessage(std::string_view data);

// The text after the first colon without the white space that follows the colon.
std::string fieldValue(const HeaderField& field);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

// RFC 2045 section 6.8; characters outside the alphabet (line breaks) are skipped.
std::string decodeBase64(std::string_view text);
// RFC 2045 section 6.7; soft line breaks removed, every line break written as CR LF.
std::string decodeQuotedPrintable(std::string_view text);
// Every line break of the data (CR LF, lone CR, lone LF) as CR LF.
std::string crlfLineBreaks(std::string_view data);

// The first generated boundary "----=_Part_<n>_<n>.<n>" in the data, or empty.
std::string findBoundary(std::string_view data);
std::string replaceAll(std::string data, std::string_view from, std::string_view to);

// Checks a "-----BEGIN PGP SIGNATURE-----" block as the filter must write it (LF lines, one
// Version header, an empty line, 64-character lines, the CRC-24 line, the tail line) and
// stores the de-armored octets.
::testing::AssertionResult dearmorSignatureBlock(std::string_view block, std::string& octets);

// Splits octets into signature packets (tag 2) and stores their bodies. With oldFormatOnly,
// every header must be the shortest old-format one (0x88, 0x89 or 0x8A).
::testing::AssertionResult signaturePacketBodies(std::string_view octets,
                                                 bool oldFormatOnly,
                                                 std::vector<std::string>& bodies);

}  // namespace testsupport
