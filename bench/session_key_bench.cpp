// The cost of one message's public-key step by key type: a small signed message from GnuPG to
// its default Curve25519 key against the same to an RSA-3072 key (the fixtures of
// tests/data/producers), each run as the filter runs it once the keyring is read: armor and
// packets parsed, the recipient's key unlocked, the session key recovered, the payload opened and
// read to its end.
#include "platform/io/memory_input.h"
#include "platform/openpgp/armor_reader.h"
#include "platform/openpgp/key_unlock.h"
#include "platform/openpgp/keyring.h"
#include "platform/openpgp/object_reader.h"
#include "platform/openpgp/opening.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
    platform::openpgp::SecretKeyRingCollection keyring;
    Bytes armored;  // the data part's armor, from its header line on
};

Fixture load(const std::string& name, const std::string& keyring) {
    std::string dir = std::string(MAILUNSEAL_SOURCE_DIR) + "/tests/data/producers/";
    Bytes keys = readFile(dir + "keyrings/" + keyring);
    platform::io::MemoryInput keyInput(keys);
    Fixture f{platform::openpgp::SecretKeyRingCollection::read(keyInput), {}};
    Bytes message = readFile(dir + name + "/message.eml");
    static constexpr std::string_view kBegin = "-----BEGIN PGP MESSAGE-----";
    auto begin = std::search(message.begin(), message.end(), kBegin.begin(), kBegin.end());
    f.armored.assign(begin, message.end());
    return f;
}

void decryptOnce(const Fixture& f, Bytes& buffer) {
    auto armor = std::make_unique<platform::openpgp::ArmorReader>(
        std::make_unique<platform::io::MemoryInput>(std::span(f.armored)));
    platform::openpgp::ObjectReader objects(std::move(armor));
    std::optional<platform::openpgp::Object> object = objects.next();
    auto& list = object->encryptedDataList();
    const platform::openpgp::Unlocker unlocker("");
    for (const auto& slot : list.entries) {
        const auto* entry = std::get_if<platform::openpgp::PublicKeyEntry>(&slot);
        for (const auto& ring : f.keyring) {
            const platform::openpgp::SecretKeyPacket* key =
                entry ? ring.findSecretKey(entry->keyId) : nullptr;
            if (key == nullptr) {
                continue;
            }
            auto privateKey = unlocker.unlock(*key);
            auto opened = platform::openpgp::openEntry(*entry, *privateKey, list.data);
            std::size_t total = 0;
            while (std::size_t n = opened->stream().read(buffer)) {
                total += n;
            }
            opened->verify();
            benchmark::DoNotOptimize(total);
            return;
        }
    }
    throw std::runtime_error("no key for the fixture");
}

void BM_SmallSignedMessage(benchmark::State& state, const char* name, const char* keyring) {
    Fixture f = load(name, keyring);
    Bytes buffer(64 * 1024);
    for (auto _ : state) {
        decryptOnce(f, buffer);
    }
}

BENCHMARK_CAPTURE(BM_SmallSignedMessage,
                  Curve25519,
                  "gnupg-future-default-signed",
                  "gnupg-future-default.gpg")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SmallSignedMessage, NistP256, "gnupg-nistp256-signed", "gnupg-nistp256.gpg")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SmallSignedMessage, Rsa3072, "gnupg-rsa3072-signed", "gnupg-rsa3072.gpg")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
