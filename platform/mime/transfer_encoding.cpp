#include "platform/mime/transfer_encoding.h"

#include "platform/core/failure.h"
#include "platform/mime/codec/base64.h"
#include "platform/mime/codec/quoted_printable.h"
#include "platform/mime/codec/uuencode.h"
#include "platform/mime/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::mime {

namespace {

constexpr std::size_t kBlock = std::size_t{64} * 1024;
constexpr std::uint64_t kLongLine = 998;

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// The high bit of each octet of x that equals v.
inline std::uint64_t octetsEqual(std::uint64_t x, std::uint8_t v) {
    std::uint64_t y = x ^ (kOnes * v);
    return ~(((y & ~kHighs) + ~kHighs) | y) & kHighs;
}

inline bool nonAsciiOctet(std::uint8_t c) {
    return c >= 0x7F || (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D);
}

// Counts the non-ASCII octets of a block and carries the running line length across it.
// Eight octets at a time: most words of a text hold no line break and need one addition.
std::uint64_t scan(const std::uint8_t* p,
                   std::size_t n,
                   std::uint64_t& line,
                   std::uint64_t& longest) {
    std::uint64_t nonAscii = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        std::uint64_t low7 = x & ~kHighs;
        std::uint64_t atLeast7F = ((low7 + kOnes) | x) & kHighs;
        std::uint64_t below20 = ~(low7 + kOnes * 0x60) & ~x & kHighs;
        std::uint64_t tab = octetsEqual(x, 0x09);
        std::uint64_t breaks = octetsEqual(x, 0x0A) | octetsEqual(x, 0x0D);
        // One flag bit an octet: the multiplication sums them in the top octet (std::popcount
        // is a library call on baseline x86-64).
        nonAscii += (((atLeast7F | (below20 & ~tab & ~breaks)) >> 7) * kOnes) >> 56;
        if (breaks == 0) {
            line += 8;
            continue;
        }
        int first;
        int last;
        if constexpr (std::endian::native == std::endian::little) {
            first = std::countr_zero(breaks) / 8;
            last = 7 - std::countl_zero(breaks) / 8;
        } else {
            first = std::countl_zero(breaks) / 8;
            last = 7 - std::countr_zero(breaks) / 8;
        }
        longest = std::max(longest, line + static_cast<std::uint64_t>(first));
        line = static_cast<std::uint64_t>(7 - last);
    }
    for (; i < n; ++i) {
        std::uint8_t c = p[i];
        nonAscii += nonAsciiOctet(c) ? 1U : 0U;
        longest = std::max(longest, line);
        line = c == '\r' || c == '\n' ? 0 : line + 1;
    }
    longest = std::max(longest, line);
    return nonAscii;
}

}  // namespace

std::optional<std::string> transferEncoding(const HeaderList& headers) {
    std::optional<std::string> value = headers.first("Content-Transfer-Encoding");
    if (!value) {
        return std::nullopt;
    }
    std::string_view text(*value);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    static constexpr std::string_view kKnown[] = {
        "7bit", "8bit", "binary", "base64", "quoted-printable", "uuencode", "x-uuencode", "x-uue"};
    for (std::string_view known : kKnown) {
        if (equalsIgnoreCase(text, known)) {
            return std::string(text);
        }
    }
    try {
        Tokenizer tokens(text);
        for (Token token = tokens.next(); token.type != Token::Type::End; token = tokens.next()) {
            if (token.type == Token::Type::Atom) {
                return std::move(token.value);
            }
        }
    } catch (const Failure&) {
        // An unclosed comment or quote: the name stays the whole trimmed value.
    }
    return std::string(text);
}

bool decodesUnchanged(std::optional<std::string_view> encoding) noexcept {
    return !encoding || equalsIgnoreCase(*encoding, "7bit") ||
           equalsIgnoreCase(*encoding, "8bit") || equalsIgnoreCase(*encoding, "binary");
}

std::unique_ptr<io::InputStream> openDecoded(std::optional<std::string_view> encoding,
                                             std::unique_ptr<io::InputStream> raw,
                                             FailureDetail detail) {
    bool quoting = detail == FailureDetail::Quoting;
    if (decodesUnchanged(encoding)) {
        return raw;
    }
    std::string_view name = *encoding;
    if (equalsIgnoreCase(name, "base64")) {
        return std::make_unique<Base64Decoder>(std::move(raw), quoting);
    }
    if (equalsIgnoreCase(name, "quoted-printable")) {
        return std::make_unique<QuotedPrintableDecoder>(std::move(raw));
    }
    if (equalsIgnoreCase(name, "uuencode") || equalsIgnoreCase(name, "x-uuencode") ||
        equalsIgnoreCase(name, "x-uue")) {
        return std::make_unique<UuDecoder>(std::move(raw), quoting);
    }
    throw Failure(FailureKind::Io, "Unknown encoding: " + carried(name));
}

std::string_view transferEncodingName(TransferEncoding encoding) {
    switch (encoding) {
        case TransferEncoding::SevenBit:
            return "7bit";
        case TransferEncoding::QuotedPrintable:
            return "quoted-printable";
        case TransferEncoding::Base64:
            break;
    }
    return "base64";
}

TransferEncoding chooseTransferEncoding(io::InputStream& content, const ContentTraits& traits) {
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t total = 0;
    std::uint64_t nonAscii = 0;
    std::uint64_t line = 0;
    std::uint64_t longest = 0;
    bool settled = false;  // a type other than text/* met a non-ASCII octet: base64
    while (std::size_t n = content.read(block)) {
        if (settled) {
            continue;
        }
        nonAscii += scan(block.data(), n, line, longest);
        total += n;
        settled = !traits.text && nonAscii != 0;
    }
    if (settled) {
        return TransferEncoding::Base64;
    }
    if (nonAscii == 0 && longest <= kLongLine) {
        return TransferEncoding::SevenBit;
    }
    if (!traits.text) {
        return TransferEncoding::Base64;
    }
    if (total - nonAscii > nonAscii && !(traits.named && !traits.charsetWritesCrLf)) {
        return TransferEncoding::QuotedPrintable;
    }
    return TransferEncoding::Base64;
}

void writeEncoded(TransferEncoding encoding, io::InputStream& content, io::OutputStream& out) {
    switch (encoding) {
        case TransferEncoding::QuotedPrintable:
            encodeQuotedPrintable(content, out);
            return;
        case TransferEncoding::Base64:
            encodeBase64(content, out);
            return;
        case TransferEncoding::SevenBit:
            break;
    }
    std::vector<std::uint8_t> block(kBlock);
    while (std::size_t n = content.read(block)) {
        out.write({block.data(), n});
    }
}

}  // namespace platform::mime
