// Message digests by their OpenPGP algorithm IDs (RFC 9580 §9.5), over libgcrypt. The IDs are
// the OpenPGP vocabulary's: that header depends on nothing, so the crypto layer may name them.
#pragma once

#include "platform/wire/vocabulary.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::crypto {

// The OpenPGP hash algorithm IDs, named once for both layers.
using HashAlgorithm = wire::HashAlgorithm;

class Hasher {
  public:
    enum class Memory { Ordinary, Secure };

    // Throws an OpenPGP failure for an algorithm libgcrypt lacks. Secure memory is for hashes
    // over secrets (S2K, decrypted key material): the context never reaches swap.
    explicit Hasher(HashAlgorithm algorithm, Memory memory = Memory::Ordinary);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::span<const std::uint8_t> data);
    // The digest; the hasher must not be updated afterwards.
    std::span<const std::uint8_t> digest();
    std::size_t digestSize() const;
    void reset();

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);

}  // namespace platform::crypto
