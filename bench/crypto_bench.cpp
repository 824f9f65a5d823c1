// Throughput of opening integrity protected data (AES-256 CFB + SHA-1 + MDC hold-back) through
// the stream decorators, against the bare cipher and hash over the same octets.
#include "platform/crypto/cipher.h"
#include "platform/crypto/hash.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/opening.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPayload = 64u << 20;

class FixedSessionKey final : public platform::openpgp::PrivateKey {
  public:
    platform::wire::PublicKeyAlgorithm algorithm() const override {
        return platform::wire::PublicKeyAlgorithm::RsaEncryptSign;
    }

    platform::crypto::SecretBytes recoverSessionData(
        const platform::openpgp::PublicKeyEntry&) const override {
        platform::crypto::SecretBytes session(35);
        session[0] = 9;
        unsigned sum = 0;
        for (std::size_t i = 1; i <= 32; ++i) {
            session[i] = static_cast<std::uint8_t>(i);
            sum += static_cast<unsigned>(i);
        }
        session[33] = static_cast<std::uint8_t>(sum >> 8);
        session[34] = static_cast<std::uint8_t>(sum);
        return session;
    }
};

Bytes sessionKey() {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i + 1);
    }
    return key;
}

// Version octet, then prefix, payload and MDC packet under AES-256 CFB with a zero IV.
const Bytes& body() {
    static const Bytes data = [] {
        Bytes plain(18 + kPayload + 22);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            plain[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        }
        plain[16] = plain[14];
        plain[17] = plain[15];
        std::size_t mdc = plain.size() - 22;
        plain[mdc] = 0xD3;
        plain[mdc + 1] = 0x14;
        auto digest = platform::crypto::sha1(std::span(plain).first(mdc + 2));
        std::copy(
            digest.begin(), digest.end(), plain.begin() + static_cast<std::ptrdiff_t>(mdc + 2));
        platform::crypto::CfbCipher cipher(
            platform::wire::SymmetricAlgorithm::Aes256, sessionKey(), false);
        cipher.encrypt(plain);
        plain.insert(plain.begin(), 1);
        return plain;
    }();
    return data;
}

void BM_OpenIntegrityProtected(benchmark::State& state) {
    const Bytes& encrypted = body();
    FixedSessionKey key;
    platform::openpgp::PublicKeyEntry entry;
    entry.algorithm = platform::wire::PublicKeyAlgorithm::RsaEncryptSign;
    Bytes buffer(64 * 1024);
    for (auto _ : state) {
        platform::openpgp::EncryptedData data{
            platform::wire::PacketTag::SymmetricallyEncryptedIntegrityProtectedData,
            std::make_unique<platform::io::MemoryInput>(std::span(encrypted))};
        auto opened = platform::openpgp::openEntry(entry, key, data);
        std::size_t total = 0;
        while (std::size_t n = opened->stream().read(buffer)) {
            total += n;
        }
        opened->verify();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

BENCHMARK(BM_OpenIntegrityProtected)->Unit(benchmark::kMillisecond);

void BM_RawCfbAndSha1(benchmark::State& state) {
    Bytes work = body();
    for (auto _ : state) {
        platform::crypto::CfbCipher cipher(
            platform::wire::SymmetricAlgorithm::Aes256, sessionKey(), false);
        platform::crypto::Hasher sha1(platform::crypto::HashAlgorithm::Sha1);
        for (std::size_t pos = 1; pos < work.size(); pos += 64 * 1024) {
            std::span<std::uint8_t> block =
                std::span(work).subspan(pos, std::min<std::size_t>(64 * 1024, work.size() - pos));
            cipher.decrypt(block);
            sha1.update(block);
        }
        benchmark::DoNotOptimize(sha1.digest().data());
        state.PauseTiming();
        work = body();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}

BENCHMARK(BM_RawCfbAndSha1)->Unit(benchmark::kMillisecond);

}  // namespace
