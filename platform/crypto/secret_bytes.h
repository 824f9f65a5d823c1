// A fixed-size octet buffer for secrets (session keys, S2K output, unlocked key material).
// It never reallocates, so no copy of a secret is left behind in freed memory, and it is wiped
// with explicit_bzero when released.
#pragma once

#include "platform/io/core_dump.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace platform::crypto {

class SecretBytes {
  public:
    static constexpr std::size_t kNoDumpSize = 64 * 1024;

    SecretBytes() = default;

    explicit SecretBytes(std::size_t size)
        : data_(size != 0 ? std::make_unique<std::uint8_t[]>(size) : nullptr), size_(size) {
        // A large one (a keyring's octets) is kept out of core dumps. Small ones are not: each
        // advice splits the heap's mapping, and thousands of keys would run out of mappings.
        if (size_ >= kNoDumpSize) {
            io::excludeFromCoreDumps(data_.get(), size_);
        }
    }

    explicit SecretBytes(std::span<const std::uint8_t> from) : SecretBytes(from.size()) {
        if (size_ != 0) {
            std::memcpy(data_.get(), from.data(), size_);
        }
    }

    ~SecretBytes() { wipe(); }

    SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            SecretBytes copy(other);
            swap(copy);
        }
        return *this;
    }

    SecretBytes(SecretBytes&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            data_ = std::move(other.data_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    void swap(SecretBytes& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    std::uint8_t* data() { return data_.get(); }

    const std::uint8_t* data() const { return data_.get(); }

    std::size_t size() const { return size_; }

    bool empty() const { return size_ == 0; }

    std::uint8_t& operator[](std::size_t i) { return data_[i]; }

    std::uint8_t operator[](std::size_t i) const { return data_[i]; }

    std::span<std::uint8_t> span() { return {data_.get(), size_}; }

    std::span<const std::uint8_t> view() const { return {data_.get(), size_}; }

    // The first n octets as a new secret.
    SecretBytes prefix(std::size_t n) const { return SecretBytes(view().first(n)); }

  private:
    void wipe() noexcept {
        if (data_) {
            explicit_bzero(data_.get(), size_);
        }
    }

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace platform::crypto
