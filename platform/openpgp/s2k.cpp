#include "platform/openpgp/s2k.h"

#include "platform/core/failure.h"
#include "platform/crypto/hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace platform::openpgp {

namespace {

// Feeds `total` octets of the endless repetition of `unit` to the hasher, in large writes.
void hashRepeated(crypto::Hasher& hasher, std::span<const std::uint8_t> unit, std::uint64_t total) {
    constexpr std::size_t kChunk = 8192;
    std::size_t copies = std::max<std::size_t>(1, kChunk / unit.size());
    crypto::SecretBytes block(copies * unit.size());
    for (std::size_t i = 0; i < copies; ++i) {
        std::memcpy(block.data() + i * unit.size(), unit.data(), unit.size());
    }
    while (total >= block.size()) {
        hasher.update(block.view());
        total -= block.size();
    }
    // Whole copies fit in the block, so what remains is a prefix of it.
    hasher.update(block.view().first(static_cast<std::size_t>(total)));
}

}  // namespace

std::uint32_t s2kIterationCount(std::uint8_t coded) {
    return (16u + (coded & 15u)) << ((coded >> 4) + 6u);
}

crypto::SecretBytes deriveKey(const S2kSpecifier& s2k,
                              std::span<const std::uint8_t> passphrase,
                              std::size_t keyLength) {
    if (s2k.type != S2kType::Simple && s2k.type != S2kType::Salted &&
        s2k.type != S2kType::IteratedSalted) {
        fail(FailureKind::OpenPgp, "unknown S2K type: " + std::to_string(wireOctet(s2k.type)));
    }
    // The hashed input: the salt (types 1 and 3) followed by the passphrase.
    std::size_t saltLength = s2k.type == S2kType::Simple ? 0 : s2k.salt.size();
    crypto::SecretBytes unit(saltLength + passphrase.size());
    if (saltLength != 0) {
        std::memcpy(unit.data(), s2k.salt.data(), saltLength);
    }
    if (!passphrase.empty()) {
        std::memcpy(unit.data() + saltLength, passphrase.data(), passphrase.size());
    }
    std::uint64_t total = unit.size();
    if (s2k.type == S2kType::IteratedSalted) {
        // The count covers the octets hashed, but the whole salt and passphrase go in at least
        // once.
        total = std::max<std::uint64_t>(s2kIterationCount(s2k.count), unit.size());
    }

    crypto::SecretBytes key(keyLength);
    static constexpr std::array<std::uint8_t, 64> kZeros{};
    std::size_t done = 0;
    for (std::size_t context = 0; done < keyLength; ++context) {
        crypto::Hasher hasher(s2k.hashAlgorithm, crypto::Hasher::Memory::Secure);
        // Each further context is preloaded with one more zero octet (§3.7.1.1).
        for (std::size_t left = context; left != 0;) {
            std::size_t n = std::min(left, kZeros.size());
            hasher.update(std::span(kZeros).first(n));
            left -= n;
        }
        if (!unit.empty()) {
            hashRepeated(hasher, unit.view(), total);
        }
        std::span<const std::uint8_t> digest = hasher.digest();
        std::size_t n = std::min(digest.size(), keyLength - done);
        std::memcpy(key.data() + done, digest.data(), n);
        done += n;
    }
    return key;
}

}  // namespace platform::openpgp
