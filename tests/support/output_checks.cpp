/*
 * Takes apart the text and octets a mail filter writes so that tests can compare them piece by
 * piece. lineAt is the shared line reader: splitMessage, decodeQuotedPrintable and crlfLineBreaks
 * walk their input with it, so CR LF, lone CR and lone LF end a line alike in all three. A
 * signature is checked in two steps: dearmorSignatureBlock turns the armored text into octets,
 * then signaturePacketBodies cuts those octets into packet bodies. Both stop at the first broken
 * rule and describe it in the assertion result, while the plain decoders are lenient and skip or
 * keep what they cannot read.
 */
#include "support/output_checks.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

// The ranges are spelled out so that the result does not depend on the locale. A UTF-8 character
// of two octets gives two underscores. "a-b" and "a b" both give "a_b", so cases that differ only
// in such characters share a test name.
std::string testNameOf(std::string_view caseName) {
    std::string name;
    for (char ch : caseName) {
        bool alnum =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        name.push_back(alnum ? ch : '_');
    }
    return name;
}

std::string readFile(const fs::path& path) {
    // Binary mode and stream buffer iterators keep the exact octets: no line end is translated and
    // no white space is skipped.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // One check covers both failures, because a stream that could not be opened is already in a
    // failed state and stays there through write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mailunseal-e2e-XXXXXX").string();
    // mkdtemp replaces the six X in place and creates the directory in the same step, so the
    // string must be writable and holds the real name only after success.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code argument remove_all does not throw for file system errors; an exception
    // leaving the destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// One line of data and the octets that end it.
struct Line {
    std::string_view text;
    std::size_t next;  // position after the line end
};

// Gives the line starting at pos without its line end. For "a" CR LF "b" at 0, the text is "a" and
// next is 3. When the data ends without a break, next equals pos plus the text length, which is
// how callers tell an ended line from a cut one.
Line lineAt(std::string_view data, std::size_t pos) {
    std::size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
        return {data.substr(pos), data.size()};
    }
    std::size_t next = end + 1;
    // CR LF counts as one break. Otherwise the LF would be read as an extra empty line, which
    // would end a header block after its first field.
    if (data[end] == '\r' && next < data.size() && data[next] == '\n') {
        ++next;
    }
    return {data.substr(pos, end - pos), next};
}

std::string_view trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        return {};
    }
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

SplitMessage splitMessage(std::string_view data) {
    SplitMessage message;
    std::size_t pos = 0;
    while (pos < data.size()) {
        Line line = lineAt(data, pos);
        pos = line.next;
        if (line.text.empty()) {
            message.emptyLine = true;
            break;
        }
        // A line of blanks only is not empty, so it too continues the field above. A first line
        // that starts with a blank has nothing to join and becomes a field of its own.
        if ((line.text[0] == ' ' || line.text[0] == '\t') && !message.fields.empty()) {
            message.fields.back().text += "\r\n";
            message.fields.back().text += line.text;
            continue;
        }
        // Without a colon, find gives npos and substr takes the whole line, so a malformed line is
        // kept as a field named by its full text.
        std::size_t colon = line.text.find(':');
        message.fields.push_back(
            {std::string(trim(line.text.substr(0, colon))), std::string(line.text)});
    }
    // If the data ran out before an empty line, pos is at the end: the body is empty and emptyLine
    // stays false.
    message.body = std::string(data.substr(pos));
    return message;
}

std::string fieldValue(const HeaderField& field) {
    std::size_t colon = field.text.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    // CR and LF are skipped as well, because a folded value may start on the continuation line.
    // Folds further inside the value stay.
    std::size_t start = field.text.find_first_not_of(" \t\r\n", colon + 1);
    return start == std::string::npos ? std::string() : field.text.substr(start);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

namespace {

// Gives -1 outside the alphabet, "=" included. decodeBase64 skips such characters, while radix64
// rejects the text.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// Gathers six bits per character and writes an octet once eight are waiting. For "TWE=", T (19)
// and W (22) make 12 bits: the upper eight give 77, "M", and four stay. E (4) makes ten: "a" goes
// out, and the two left over are dropped at "=".
std::string decodeBase64(std::string_view text) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        int v = base64Value(c);
        if (v < 0) {
            continue;
        }
        // Bits already written are shifted out at the top of the unsigned accumulator. No more
        // than six bits wait between characters, so none still needed is lost.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string decodeQuotedPrintable(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line = lineAt(text, pos);
        // Tells whether a line break was present, so that a last line without one does not gain a
        // break in the output.
        bool broken = line.next > pos + line.text.size();
        pos = line.next;
        // Trailing white space on an encoded line is transport padding (RFC 2045 rule 3).
        std::string_view body = line.text;
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) {
            body.remove_suffix(1);
        }
        // Tested after the padding is gone, so "abc=" followed by a blank still joins the next
        // line.
        bool soft = !body.empty() && body.back() == '=';
        if (soft) {
            body.remove_suffix(1);
        }
        for (std::size_t i = 0; i < body.size(); ++i) {
            // An escape needs two hex digits on the same line. "=3D" gives "=", while "=ZZ" is
            // kept as it stands.
            if (body[i] == '=' && i + 2 < body.size()) {
                int hi = hexValue(body[i + 1]);
                int lo = hexValue(body[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    out.push_back(static_cast<char>(hi * 16 + lo));
                    i += 2;
                    continue;
                }
            }
            out.push_back(body[i]);
        }
        if (broken && !soft) {
            out += "\r\n";
        }
    }
    return out;
}

std::string crlfLineBreaks(std::string_view data) {
    std::string out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        Line line = lineAt(data, pos);
        out += line.text;
        if (line.next > pos + line.text.size()) {
            out += "\r\n";
        }
        pos = line.next;
    }
    return out;
}

std::string findBoundary(std::string_view data) {
    static const std::regex kBoundary("----=_Part_[0-9]+_-?[0-9]+\\.[0-9]+");
    // The match type is written out because string_view iterators need not be plain pointers,
    // which std::cmatch requires.
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_search(data.begin(), data.end(), match, kBoundary)) {
        return match.str();
    }
    return {};
}

std::string replaceAll(std::string data, std::string_view from, std::string_view to) {
    // An empty search text would be found at every position, and the loop below would not end.
    if (from.empty()) {
        return data;
    }
    std::size_t pos = 0;
    while ((pos = data.find(from, pos)) != std::string::npos) {
        data.replace(pos, from.size(), to);
        // Stepping over the inserted text keeps it from being searched again; replacing "a" by
        // "aa" would otherwise run forever.
        pos += to.size();
    }
    return data;
}

namespace {

// RFC 4880 section 6.1.
std::uint32_t crc24(std::string_view octets) {
    std::uint32_t crc = 0xB704CEu;
    for (char c : octets) {
        // Where char is signed, an octet from 0x80 up would be sign-extended without the cast and
        // disturb bits above the 24 of the checksum.
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            // The constant has bit 24 set itself, so the XOR also clears the bit just shifted out
            // of the 24-bit range.
            if (crc & 0x1000000u) {
                crc ^= 0x1864CFBu;
            }
        }
    }
    return crc & 0xFFFFFFu;
}

// Strict Radix-64: only alphabet characters, "=" padding only at the end, length a multiple of 4.
bool radix64(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t pad = 0;
    // Counts two "=" at most. A third one, or one in the middle, reaches the loop below and fails
    // there.
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') {
        ++pad;
    }
    for (std::size_t i = 0; i + pad < text.size(); ++i) {
        if (base64Value(text[i]) < 0) {
            return false;
        }
    }
    out = decodeBase64(text);
    return true;
}

}  // namespace

::testing::AssertionResult dearmorSignatureBlock(std::string_view block, std::string& octets) {
    if (block.find('\r') != std::string_view::npos) {
        return ::testing::AssertionFailure() << "the armored block holds a CR";
    }
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find('\n', pos);
        if (end == std::string_view::npos) {
            return ::testing::AssertionFailure() << "the armored block does not end with LF";
        }
        lines.push_back(block.substr(pos, end - pos));
        pos = end + 1;
    }
    // Six lines is the smallest block: head, Version, empty line, one data line, checksum, tail.
    // The count is tested first so that the fixed indexes below stay in range.
    if (lines.size() < 6 || lines[0] != "-----BEGIN PGP SIGNATURE-----") {
        return ::testing::AssertionFailure() << "no armor header line: " << block;
    }
    if (lines[1].substr(0, 9) != "Version: " || !lines[2].empty()) {
        return ::testing::AssertionFailure()
               << "expected exactly one \"Version: \" armor header and an empty line";
    }
    if (lines.back() != "-----END PGP SIGNATURE-----") {
        return ::testing::AssertionFailure() << "no armor tail line";
    }
    std::string_view checksum = lines[lines.size() - 2];
    if (checksum.size() != 5 || checksum[0] != '=') {
        return ::testing::AssertionFailure() << "no checksum line before the tail: " << checksum;
    }
    std::string data;
    for (std::size_t i = 3; i + 2 < lines.size(); ++i) {
        bool last = i + 3 == lines.size();
        if (lines[i].empty() || lines[i].size() > 64 || (!last && lines[i].size() != 64)) {
            return ::testing::AssertionFailure()
                   << "armor data line " << i << " has " << lines[i].size() << " characters";
        }
        data += lines[i];
    }
    // The result is stored before the checksum is compared, so after a failure octets may already
    // hold data.
    if (!radix64(data, octets)) {
        return ::testing::AssertionFailure() << "armor data is not valid Radix-64";
    }
    std::string crcOctets;
    // Four characters without padding give exactly three octets; the size test rejects a padded
    // checksum.
    if (!radix64(checksum.substr(1), crcOctets) || crcOctets.size() != 3) {
        return ::testing::AssertionFailure() << "checksum line is not valid Radix-64";
    }
    std::uint32_t stored =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(crcOctets[0])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(crcOctets[1])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(crcOctets[2]));
    if (stored != crc24(octets)) {
        return ::testing::AssertionFailure() << "CRC-24 of the armored octets does not match";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult signaturePacketBodies(std::string_view octets,
                                                 bool oldFormatOnly,
                                                 std::vector<std::string>& bodies) {
    auto octet = [&](std::size_t i) { return static_cast<unsigned char>(octets[i]); };
    std::size_t pos = 0;
    // Bodies are appended and those found before a failure remain. Empty input succeeds without
    // adding one, so a caller that expects a signature must check the count.
    while (pos < octets.size()) {
        unsigned ctb = octet(pos);
        std::size_t headerAt = pos++;
        std::size_t length = 0;
        unsigned tag = 0;
        if ((ctb & 0x80) == 0) {
            return ::testing::AssertionFailure() << "no packet header at offset " << headerAt;
        }
        // Bit 6 selects the new format, with the tag in the low six bits. The old format has the
        // tag in bits 2 to 5 and the length type in bits 0 and 1.
        if (ctb & 0x40) {
            if (oldFormatOnly) {
                return ::testing::AssertionFailure() << "new-format header at offset " << headerAt;
            }
            tag = ctb & 0x3F;
            if (pos >= octets.size()) {
                return ::testing::AssertionFailure() << "truncated header";
            }
            unsigned first = octet(pos++);
            if (first < 192) {
                length = first;
            } else if (first < 224 && pos < octets.size()) {
                // The octets 0xC3 0x28 give (195 - 192) * 256 + 40 + 192 = 1000. First octets 224
                // to 254 announce partial lengths and fail below.
                length = ((first - 192) << 8) + octet(pos++) + 192;
            } else if (first == 255 && pos + 4 <= octets.size()) {
                length = (std::size_t{octet(pos)} << 24) | (std::size_t{octet(pos + 1)} << 16) |
                         (std::size_t{octet(pos + 2)} << 8) | octet(pos + 3);
                pos += 4;
            } else {
                return ::testing::AssertionFailure() << "partial or truncated length";
            }
        } else {
            tag = (ctb >> 2) & 0x0F;
            unsigned kind = ctb & 3;
            if (kind == 3) {
                return ::testing::AssertionFailure() << "indeterminate length at " << headerAt;
            }
            // Length types 0, 1 and 2 mean one, two and four length octets.
            std::size_t n = std::size_t{1} << kind;
            if (pos + n > octets.size()) {
                return ::testing::AssertionFailure() << "truncated header";
            }
            for (std::size_t i = 0; i < n; ++i) {
                length = (length << 8) | octet(pos + i);
            }
            pos += n;
            if (oldFormatOnly) {
                // These header octets already contain tag 2, so another tag fails here too. A body
                // of 200 octets needs 0x88; 0x89 is refused although its length would read
                // correctly.
                unsigned shortest = length <= 0xFF ? 0x88 : length <= 0xFFFF ? 0x89 : 0x8A;
                if (ctb != shortest) {
                    return ::testing::AssertionFailure()
                           << "header octet 0x" << std::hex << ctb << " for a body of " << std::dec
                           << length << " octets";
                }
            }
        }
        if (tag != 2) {
            return ::testing::AssertionFailure() << "packet tag " << tag << " is not a signature";
        }
        // Needed before substr, which would silently shorten a body that runs past the end.
        if (pos + length > octets.size()) {
            return ::testing::AssertionFailure() << "packet body runs past the data";
        }
        bodies.emplace_back(octets.substr(pos, length));
        pos += length;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
