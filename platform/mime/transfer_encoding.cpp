#include "platform/mime/transfer_encoding.h"

#include "platform/failure.h"
#include "platform/mime/codec/base64.h"
#include "platform/mime/codec/quoted_printable.h"
#include "platform/mime/codec/uuencode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        const std::uint8_t* p = block.data();
        const std::uint8_t* const e = p + n;
        // Arithmetic rather than a table, so that the compiler can vectorise the count.
        std::uint64_t blockNonAscii = 0;
        for (const std::uint8_t* q = p; q < e; ++q) {
            std::uint8_t c = *q;
            blockNonAscii += static_cast<std::uint64_t>(
                c >= 0x7F || (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D));
        }
        // Lines: hop from break to break. Each search result is kept until passed, so a block
        // with only one kind of break is searched once for the other.
        auto find = [e](const std::uint8_t* from, std::uint8_t octet) {
            const void* hit = std::memchr(from, octet, static_cast<std::size_t>(e - from));
            return hit != nullptr ? static_cast<const std::uint8_t*>(hit) : e;
        };
        if (longest <= kLongLine) {
            const std::uint8_t* nextLf = find(p, '\n');
            const std::uint8_t* nextCr = find(p, '\r');
            for (;;) {
                const std::uint8_t* stop = std::min(nextLf, nextCr);
                line += static_cast<std::uint64_t>(stop - p);
                longest = std::max(longest, line);
                if (stop == e || longest > kLongLine) {
                    break;
                }
                line = 0;
                p = stop + 1;
                if (nextLf < p) {
                    nextLf = find(p, '\n');
                }
                if (nextCr < p) {
                    nextCr = find(p, '\r');
                }
            }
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
