#include "platform/mime/transfer_encoding.h"

#include "platform/failure.h"
#include "platform/mime/codec/base64.h"
#include "platform/mime/codec/quoted_printable.h"
#include "platform/mime/codec/uuencode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::mime {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::uint64_t kLongLine = 998;

constexpr std::array<std::uint8_t, 256> kNonAscii = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(1);
    table[0x09] = table[0x0A] = table[0x0D] = 0;
    for (int c = 0x20; c <= 0x7E; ++c) {
        table[c] = 0;
    }
    return table;
}();

// Masks the running line length: CR and LF start a new line.
constexpr std::array<std::uint64_t, 256> kLineMask = [] {
    std::array<std::uint64_t, 256> table{};
    table.fill(~std::uint64_t{0});
    table['\r'] = table['\n'] = 0;
    return table;
}();

}  // namespace

std::unique_ptr<io::InputStream> openDecoded(std::optional<std::string_view> encoding,
                                             std::unique_ptr<io::InputStream> raw) {
    if (!encoding) {
        return raw;
    }
    std::string_view name = *encoding;
    if (equalsIgnoreCase(name, "7bit") || equalsIgnoreCase(name, "8bit") ||
        equalsIgnoreCase(name, "binary")) {
        return raw;
    }
    if (equalsIgnoreCase(name, "base64")) {
        return std::make_unique<Base64Decoder>(std::move(raw));
    }
    if (equalsIgnoreCase(name, "quoted-printable")) {
        return std::make_unique<QuotedPrintableDecoder>(std::move(raw));
    }
    if (equalsIgnoreCase(name, "uuencode") || equalsIgnoreCase(name, "x-uuencode") ||
        equalsIgnoreCase(name, "x-uue")) {
        return std::make_unique<UuDecoder>(std::move(raw));
    }
    throw Failure(FailureKind::Io, "Unknown encoding: " + std::string(name));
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
    while (std::size_t n = content.read(block)) {
        // Branch-free: the line length is masked to zero at each CR or LF.
        std::uint64_t blockNonAscii = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t c = block[i];
            blockNonAscii += kNonAscii[c];
            line = (line + 1) & kLineMask[c];
            longest = std::max(longest, line);
        }
        total += n;
        nonAscii += blockNonAscii;
        if (!traits.text && nonAscii != 0) {
            return TransferEncoding::Base64;
        }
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
