// The Radix-64 step decoder on its own, by engine, over 16 MiB of random octets encoded as the
// armor writes them (64 characters and LF a line) and as MIME does (76 characters and CR LF),
// decoded 64 KiB of output at a time, and the same octets encoded into MIME lines. Throughput
// counts encoded characters for decoding, octets for encoding. The scalar engine stays here so
// that the SIMD gain shows in the same run.
#include "platform/codec/radix64.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace {

using namespace platform::codec;

constexpr std::size_t kSize = 16 << 20;

std::vector<std::uint8_t> encoded(std::size_t lineLength, std::string_view lineEnd) {
    std::vector<std::uint8_t> data(kSize);
    std::mt19937_64 random(4880);
    for (auto& c : data) {
        c = static_cast<std::uint8_t>(random());
    }
    radix64::Encoder encoder(lineLength, lineEnd);
    std::vector<std::uint8_t> text(encoder.maxStepOutput(data.size()) + 8);
    std::size_t n = encoder.step(data, text.data());
    n += encoder.finish(text.data() + n);
    text.resize(n);
    return text;
}

void decodeAll(benchmark::State& state, const std::vector<std::uint8_t>& text) {
    auto engine = static_cast<radix64::Engine>(state.range(0));
    if (!radix64::engineRuns(engine)) {
        state.SkipWithError("the processor does not run this engine");
        return;
    }
    std::vector<std::uint8_t> out(64 * 1024);
    for (auto _ : state) {
        radix64::Decoder decoder(radix64::Others::WhiteSpaceOnly, engine);
        std::span<const std::uint8_t> in(text);
        std::size_t total = 0;
        while (!in.empty()) {
            radix64::Step step = decoder.step(in, out);
            in = in.subspan(step.consumed);
            total += step.produced;
            benchmark::DoNotOptimize(out.data());
        }
        if (total != kSize) {
            state.SkipWithError("decoded to the wrong length");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Radix64DecodeArmorLines(benchmark::State& state) {
    static const std::vector<std::uint8_t> text = encoded(64, "\n");
    decodeAll(state, text);
}

void Radix64DecodeMimeLines(benchmark::State& state) {
    static const std::vector<std::uint8_t> text = encoded(76, "\r\n");
    decodeAll(state, text);
}

// Encoding into MIME lines; throughput counts the octets encoded.
void Radix64EncodeMimeLines(benchmark::State& state) {
    auto engine = static_cast<radix64::Engine>(state.range(0));
    if (!radix64::engineRuns(engine)) {
        state.SkipWithError("the processor does not run this engine");
        return;
    }
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kSize);
        std::mt19937_64 random(2045);
        for (auto& c : v) {
            c = static_cast<std::uint8_t>(random());
        }
        return v;
    }();
    std::vector<std::uint8_t> text(64 * 1024);
    for (auto _ : state) {
        radix64::Encoder encoder(76, "\r\n", engine);
        for (std::size_t at = 0; at < data.size(); at += 32 * 1024) {
            std::span<const std::uint8_t> in(data.data() + at, 32 * 1024);
            benchmark::DoNotOptimize(encoder.step(in, text.data()));
        }
        benchmark::DoNotOptimize(encoder.finish(text.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Arguments: the engine (0 scalar, 1 SSSE3, 2 AVX2; SSSE3 encodes scalar).
BENCHMARK(Radix64DecodeArmorLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Radix64DecodeMimeLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Radix64EncodeMimeLines)->DenseRange(0, 2, 2)->Unit(benchmark::kMillisecond);

}  // namespace
