// Inflating 64 MiB of content through each deflate engine built in, as the payload path reads
// it: 64 KiB reads from the decompressing stream over compressed octets in memory.
#include "platform/io/memory_input.h"
#include "platform/openpgp/inflate_stream.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::openpgp::DeflateFormat;

// Generates two kinds of content, compresses each as raw deflate and as zlib, and times how fast
// an engine inflates the four results. compressed() builds everything on its first call and keeps
// it in statics, so later runs reuse the same octets. inflateAll() takes the engine as a function
// pointer, and the macro at the end registers it once per combination of content and format. Fixed
// seeds make the content the same in every run, so engines can be compared on equal input.
constexpr std::size_t kContentSize = 64u << 20;

// Advances the caller's state in place and returns a multiplied copy of it. The state must start
// nonzero: shifts and xors of zero give zero, and the sequence would never leave it.
std::uint64_t nextRandom(std::uint64_t& state) {
    // xorshift64*: fast, and random enough that deflate finds nothing in the raw octets
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

// Random octets in base64 with 76-character lines, as a binary attachment travels in mail.
Bytes base64OfRandom() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    out.reserve(kContentSize);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::size_t column = 0;
    while (out.size() < kContentSize) {
        std::uint64_t r = nextRandom(state);
        for (int i = 0; i < 8 && out.size() < kContentSize; ++i) {
            // Each character takes the low six bits, so one 64-bit draw supplies eight characters
            // from 48 bits and the top 16 go unused.
            out.push_back(static_cast<std::uint8_t>(kAlphabet[r & 63]));
            r >>= 6;
            if (++column == 76) {
                out.push_back('\r');
                out.push_back('\n');
                column = 0;
            }
        }
    }
    // A line takes 78 octets with its CR LF, and 64 MiB ends four characters into a line, so
    // nothing is cut at this size. With another kContentSize a final CR LF could run past the
    // target.
    out.resize(kContentSize);
    return out;
}

// Prose-like lines drawn from a small vocabulary: mail text compresses about this well.
Bytes compressibleText() {
    static const char* const kWords[] = {
        "the",     "message", "was",    "sent",     "to",     "all",      "members", "of",
        "team",    "please",  "find",   "attached", "report", "for",      "second",  "quarter",
        "meeting", "will",    "be",     "held",     "on",     "Tuesday",  "at",      "ten",
        "in",      "room",    "budget", "review",   "and",    "planning", "regards", "thanks",
        "project", "status",  "update", "deadline", "next",   "week",     "draft",   "signed"};
    constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    Bytes out;
    // The spare room takes the last word and its line ending, which may pass kContentSize before
    // the final resize cuts them off.
    out.reserve(kContentSize + 64);
    std::uint64_t state = 0xD1B54A32D192ED03ULL;
    std::size_t column = 0;
    while (out.size() < kContentSize) {
        const std::string word = kWords[nextRandom(state) % kWordCount];
        out.insert(out.end(), word.begin(), word.end());
        // The count includes the separator after the word. At column 66, "report" brings it to 73,
        // which is over 70, so the line closes with a period and CR LF instead of a space.
        column += word.size() + 1;
        if (column > 70) {
            out.push_back('.');
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(kContentSize);
    return out;
}

// Compresses the whole input in one call. Negative window bits make zlib write bare deflate data,
// while positive ones add the zlib header and checksum.
Bytes deflateBytes(const Bytes& in, DeflateFormat format) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, format == DeflateFormat::Raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the parameters set by deflateInit2, so it comes after it; a buffer
    // of that size lets a single Z_FINISH call complete.
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

enum class Content { Base64OfRandom, Text };

const Bytes& compressed(Content content, DeflateFormat format) {
    static const Bytes kBase64 = base64OfRandom();
    static const Bytes kText = compressibleText();
    // Rows follow the content and columns the format, in the order the comparisons in the return
    // index them: false, then true. Swapping an initializer would silently benchmark the wrong
    // data.
    static const Bytes kCompressed[2][2] = {
        {deflateBytes(kBase64, DeflateFormat::Raw), deflateBytes(kBase64, DeflateFormat::Zlib)},
        {deflateBytes(kText, DeflateFormat::Raw), deflateBytes(kText, DeflateFormat::Zlib)}};
    return kCompressed[content == Content::Text][format == DeflateFormat::Zlib];
}

using Opener = std::unique_ptr<platform::io::InputStream> (*)(
    DeflateFormat, std::unique_ptr<platform::io::InputStream>);

void inflateAll(benchmark::State& state, Opener open, Content content, DeflateFormat format) {
    const Bytes& input = compressed(content, format);
    std::vector<std::uint8_t> chunk(65536);
    for (auto _ : state) {
        // An inflater is spent once read to its end, so every iteration opens a new one, and its
        // setup is part of the measured time.
        auto in = open(format, std::make_unique<platform::io::MemoryInput>(input));
        std::size_t total = 0;
        while (std::size_t n = in->read(chunk)) {
            total += n;
        }
        benchmark::DoNotOptimize(chunk.data());
        if (total != kContentSize) {
            state.SkipWithError("wrong inflated size");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kContentSize));
    // Compressed size over content size, so smaller means better compression: 16 MiB of input
    // would show 0.25.
    state.counters["ratio"] = static_cast<double>(input.size()) / kContentSize;
}

// Pastes the engine name into each benchmark's label, as in zlib_raw_base64. The last registration
// has no semicolon; the line using the macro supplies it.
#define MAILUNSEAL_INFLATE_BENCH(engine, opener)                                                  \
    BENCHMARK_CAPTURE(                                                                            \
        inflateAll, engine##_raw_base64, opener, Content::Base64OfRandom, DeflateFormat::Raw)     \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(                                                                            \
        inflateAll, engine##_zlib_base64, opener, Content::Base64OfRandom, DeflateFormat::Zlib)   \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(inflateAll, engine##_raw_text, opener, Content::Text, DeflateFormat::Raw)   \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(inflateAll, engine##_zlib_text, opener, Content::Text, DeflateFormat::Zlib) \
        ->Unit(benchmark::kMillisecond)

MAILUNSEAL_INFLATE_BENCH(zlib, platform::openpgp::openZlibInflater);
#ifdef MAILUNSEAL_ISAL
// Registered only in builds that define MAILUNSEAL_ISAL, so other builds never refer to this
// opener.
MAILUNSEAL_INFLATE_BENCH(isal, platform::openpgp::openIsalInflater);
#endif

}  // namespace
