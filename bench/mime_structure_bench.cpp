// The MIME structure work that runs over a whole message: the delimiter scan of a multipart
// (RFC 2046 §5.1.1) whose second part is 16 MiB of armored data, header block parsing of a
// delivered message's header, the check that a fresh boundary occurs nowhere in the parts, and
// removing and carrying many distinct content headers. Throughput counts the octets scanned.
#include "platform/mime/body_part.h"
#include "platform/mime/header_list.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/mime_multipart.h"
#include "platform/mime/multipart_reader.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace platform;

constexpr std::size_t kAttachment = 16 << 20;
constexpr std::string_view kBoundary = "----=_Part_0_1847205993.1766214843512";

std::span<const std::uint8_t> octets(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Radix-64 lines of 64 characters ending in LF, as gpg armors the data part of a message.
std::string attachmentLines(std::size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(size + 80);
    std::mt19937_64 random(2046);
    while (out.size() < size) {
        for (int i = 0; i < 64; ++i) {
            out.push_back(kAlphabet[random() & 63]);
        }
        out.push_back('\n');
    }
    return out;
}

const std::string& multipartContent() {
    static const std::string content = [] {
        std::string d = "--" + std::string(kBoundary);
        std::string s = "This is a multi-part message in MIME format.\r\n" + d + "\r\n";
        s += "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe attachment follows.\r\n";
        s += d + "\r\nContent-Type: application/octet-stream; name=\"random.bin\"\r\n";
        s += "Content-Transfer-Encoding: base64\r\n\r\n";
        s += attachmentLines(kAttachment);
        s += d + "--\r\n";
        return s;
    }();
    return content;
}

// A delivered message's header block: trace fields, folded ones among them, then the rest.
const std::string& headerBlock() {
    static const std::string block = [] {
        std::string s;
        for (int i = 0; i < 12; ++i) {
            s += "Received: from relay" + std::to_string(i) +
                 ".example.org (relay.example.org [192.0.2." + std::to_string(i) +
                 "])\r\n\tby mx.example.net (Postfix) with ESMTPS id 4F2A1C0" + std::to_string(i) +
                 "\r\n\tfor <bench@example.net>; Sun, 20 Dec 2026 07:00:0" +
                 std::to_string(i % 10) + " +0000 (UTC)\r\n";
        }
        s += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=mail;\r\n"
             "\th=from:to:subject:date:message-id; "
             "bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;\r\n"
             "\tb=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBidXQgaXQgaXMgYXMgbG9uZyBhcyBvbmU=\r\n";
        s += "From: Alice <alice@example.org>\r\nTo: Bench <bench@example.net>\r\n"
             "Subject: benchmark message\r\nDate: Sun, 20 Dec 2026 07:00:00 +0000\r\n"
             "Message-ID: <bench.0@example.org>\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n"
             " boundary=\"" +
             std::string(kBoundary) + "\"\r\n\r\n";
        return s;
    }();
    return block;
}

void MultipartDelimiterScan(benchmark::State& state) {
    const std::string& content = multipartContent();
    for (auto _ : state) {
        std::vector<mime::BodyPart> parts = mime::readMultipart(octets(content), kBoundary);
        if (parts.size() != 2) {
            state.SkipWithError("wrong number of parts");
            break;
        }
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

BENCHMARK(MultipartDelimiterScan)->Unit(benchmark::kMillisecond);

// A hostile preamble: a boundary of 10 000 dashes over a mebibyte line of dashes, which a scan
// that restarted one octet after each hit inside the line took about a minute over.
void LongBoundaryOverALongLine(benchmark::State& state) {
    const std::string boundary(10000, '-');
    const std::string delimiter = "--" + boundary;
    const std::string content = "x" + std::string(1u << 20, '-') + "\r\n" + delimiter +
                                "\r\n\r\nA\r\n" + delimiter + "--\r\n";
    for (auto _ : state) {
        std::vector<mime::BodyPart> parts = mime::readMultipart(octets(content), boundary);
        if (parts.size() != 1) {
            state.SkipWithError("wrong number of parts");
            break;
        }
        benchmark::DoNotOptimize(parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

BENCHMARK(LongBoundaryOverALongLine)->Unit(benchmark::kMillisecond);

void HeaderBlockParse(benchmark::State& state) {
    const std::string& block = headerBlock();
    for (auto _ : state) {
        mime::HeaderBlock parsed = mime::readHeaderBlock(octets(block));
        benchmark::DoNotOptimize(parsed.end);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

BENCHMARK(HeaderBlockParse)->Unit(benchmark::kMicrosecond);

// A signed result's boundary: drawn, then checked against the header lines and the content of
// the first part, which is the whole decrypted entity.
void BoundaryOccurrenceCheck(benchmark::State& state) {
    const std::string& content = multipartContent();
    mime::BodyPart entity = mime::BodyPart::read(octets(content));
    for (auto _ : state) {
        mime::MimeMultipart multipart("signed; protocol=\"application/pgp-signature\"");
        multipart.addBodyPart(entity);
        benchmark::DoNotOptimize(multipart.getContentType().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

BENCHMARK(BoundaryOccurrenceCheck)->Unit(benchmark::kMillisecond);

// A hostile message's content headers: 40 000 distinct Content-* names in the outer header block
// removed, 100 000 in the decrypted entity carried over, as the result assembly does both.
void ManyDistinctContentHeaders(benchmark::State& state) {
    auto block = [](std::size_t count) {
        std::string s = "From: a@example.org\r\nSubject: s\r\n";
        for (std::size_t i = 0; i < count; ++i) {
            s += "Content-X" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        }
        return s + "\r\n";
    };
    const std::string outer = block(40000);
    const std::string entity = block(100000);
    mime::HeaderList entityHeaders = mime::readHeaderBlock(octets(entity)).headers;
    for (auto _ : state) {
        mime::HeaderList headers = mime::readHeaderBlock(octets(outer)).headers;
        headers.removeIf(
            [](std::string_view name) { return mime::startsWithIgnoreCase(name, "content-"); });
        std::vector<mime::HeaderList::Field> carried;
        for (const mime::HeaderList::Field& field : entityHeaders.fields()) {
            if (mime::startsWithIgnoreCase(field.name, "content-")) {
                carried.push_back(field);
            }
        }
        headers.setEach(carried);
        benchmark::DoNotOptimize(headers.size());
    }
}

BENCHMARK(ManyDistinctContentHeaders)->Unit(benchmark::kMillisecond);

}  // namespace
