// Armor decoding as the payload path drives it: Radix-64 with its CRC-24 checksum over 16 MiB of
// armored random octets (LF lines of 64 characters, as gpg writes them), read 64 KiB at a time;
// and the CRC-24 on its own. Throughput counts armored characters for the reader, octets for
// the CRC.
#include "platform/crypto/crc24_sum.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/armor_reader.h"
#include "platform/openpgp/armor_writer.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace platform;

constexpr std::size_t kSize = 16 << 20;

const std::vector<std::uint8_t>& randomOctets() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kSize);
        std::mt19937_64 random(4880);
        for (std::size_t i = 0; i < v.size(); i += 8) {
            std::uint64_t r = random();
            for (std::size_t k = 0; k < 8; ++k) {
                v[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
            }
        }
        return v;
    }();
    return data;
}

// The armor writer's output: header line, one armor header, data lines, checksum, tail line.
const io::ByteBuffer& armored() {
    static const io::ByteBuffer data = [] {
        io::ByteBuffer out;
        openpgp::ArmorWriter armor(out);
        armor.write(randomOctets());
        armor.close();
        return out;
    }();
    return data;
}

void ArmorDecode(benchmark::State& state) {
    const io::ByteBuffer& text = armored();
    std::vector<std::uint8_t> block(64 * 1024);
    for (auto _ : state) {
        openpgp::ArmorReader reader(std::make_unique<io::MemoryInput>(text.view()));
        std::size_t total = 0;
        while (std::size_t n = reader.read(block)) {
            total += n;
        }
        if (total != kSize) {
            state.SkipWithError("armor decoded to the wrong length");
            break;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(ArmorDecode)->Unit(benchmark::kMillisecond);

void Crc24Update(benchmark::State& state) {
    for (auto _ : state) {
        crypto::Crc24Sum crc;
        crc.update(randomOctets());
        benchmark::DoNotOptimize(crc.value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(Crc24Update)->Unit(benchmark::kMillisecond);

}  // namespace
