// Transfer codecs and the encoding choice over 16 MiB buffers. Throughput counts the octets the
// operation consumes: encoded text for the decoders, content for the encoders and the scan.
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/mime/codec/base64.h"
#include "platform/mime/codec/quoted_printable.h"
#include "platform/mime/transfer_encoding.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

using namespace platform;

// Times the base64 and quoted-printable codecs in both directions, and the scan that picks an
// encoding, over content held in memory. Base64 works on random octets; quoted-printable and the
// scan work on generated text. Both buffers are built once from fixed seeds and shared. Decoders
// pull from a stream through drainAll(), while encoders push into a Discard sink, so neither side
// pays for storing its whole output.
constexpr std::size_t kSize = 16 << 20;

// Keeps only a count of the octets written. Handing the data pointer to DoNotOptimize stops the
// compiler from dropping the encoder's work as unused.
class Discard final : public io::OutputStream {
  public:
    void write(std::span<const std::uint8_t> data) override {
        benchmark::DoNotOptimize(data.data());
        written += data.size();
    }

    std::size_t written = 0;
};

const std::vector<std::uint8_t>& randomOctets() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kSize);
        std::mt19937 random(2045);
        for (auto& c : v) {
            c = static_cast<std::uint8_t>(random());
        }
        return v;
    }();
    return data;
}

// Text lines of about 70 characters, one octet in 50 outside ASCII.
const std::vector<std::uint8_t>& textOctets() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kSize);
        std::mt19937 random(1521);
        // Every 72nd octet is a line feed, leaving 71 characters a line. Otherwise r picks from
        // 100 values: 0 and 1 give 0xC0 and 0xC1, 2 to 16 a space, and the rest a letter, so 30
        // becomes 'e' (30 % 26 = 4).
        for (std::size_t i = 0; i < v.size(); ++i) {
            unsigned r = random() % 100;
            v[i] = i % 72 == 71 ? '\n'
                   : r < 2      ? static_cast<std::uint8_t>(0xC0 + r)
                   : r < 17     ? ' '
                                : static_cast<std::uint8_t>('a' + r % 26);
        }
        return v;
    }();
    return data;
}

void drainAll(io::InputStream& in, benchmark::State& state) {
    // Static, so the block is allocated once and not in every timed iteration; concurrent callers
    // would overwrite each other's data.
    static std::vector<std::uint8_t> block(64 * 1024);
    std::size_t total = 0;
    while (std::size_t n = in.read(block)) {
        total += n;
    }
    benchmark::DoNotOptimize(total);
    (void)state;
}

void Base64Decode(benchmark::State& state) {
    io::ByteBuffer encoded;
    // Encoding happens before the loop and stays out of the timing. The streams below read through
    // a view of this buffer, so it has to outlive them.
    mime::encodeBase64(randomOctets(), encoded);
    for (auto _ : state) {
        auto in = mime::openDecoded("base64", std::make_unique<io::MemoryInput>(encoded.view()));
        drainAll(*in, state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}

BENCHMARK(Base64Decode)->Unit(benchmark::kMillisecond);

void Base64Encode(benchmark::State& state) {
    for (auto _ : state) {
        Discard out;
        mime::encodeBase64(randomOctets(), out);
        benchmark::DoNotOptimize(out.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(Base64Encode)->Unit(benchmark::kMillisecond);

void QuotedPrintableDecode(benchmark::State& state) {
    io::ByteBuffer encoded;
    // The encoded text is longer than kSize because escapes and soft line breaks add characters,
    // so the rate below uses its actual size.
    mime::encodeQuotedPrintable(textOctets(), encoded);
    for (auto _ : state) {
        auto in = mime::openDecoded("quoted-printable",
                                    std::make_unique<io::MemoryInput>(encoded.view()));
        drainAll(*in, state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}

BENCHMARK(QuotedPrintableDecode)->Unit(benchmark::kMillisecond);

void QuotedPrintableEncode(benchmark::State& state) {
    for (auto _ : state) {
        Discard out;
        mime::encodeQuotedPrintable(textOctets(), out);
        benchmark::DoNotOptimize(out.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(QuotedPrintableEncode)->Unit(benchmark::kMillisecond);

void ChooseTransferEncodingScan(benchmark::State& state) {
    for (auto _ : state) {
        // The scan consumes its input, so each iteration starts again from a new stream over the
        // same text.
        io::MemoryInput in(textOctets());
        auto choice = mime::chooseTransferEncoding(in, {true, false, true});
        benchmark::DoNotOptimize(choice);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(ChooseTransferEncodingScan)->Unit(benchmark::kMillisecond);

}  // namespace
