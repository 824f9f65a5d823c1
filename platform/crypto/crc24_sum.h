// The CRC-24 of the OpenPGP armor checksum (RFC 4880 §6.1: generator 0x864CFB, initial value
// 0xB704CE, most significant bit first) computed by libgcrypt, which folds it with carry-less
// multiplication where the processor has it: several times the speed of a table over the
// whole armored payload.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct gcry_md_handle;

namespace platform::crypto {

class Crc24Sum {
  public:
    // Throws std::bad_alloc when libgcrypt cannot open the digest.
    Crc24Sum();

    void update(std::span<const std::uint8_t> data);
    // The 24-bit CRC of everything given so far; more may be given afterwards.
    std::uint32_t value() const;
    void reset();

  private:
    struct Close {
        void operator()(gcry_md_handle* md) const noexcept;
    };

    std::unique_ptr<gcry_md_handle, Close> md_;
};

}  // namespace platform::crypto
