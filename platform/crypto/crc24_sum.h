// The CRC-24 of the OpenPGP armor checksum (RFC 4880 §6.1) computed by libgcrypt, which folds
// it with carry-less multiplication where the processor has it: several times the speed of a
// table over the whole armored payload.
#pragma once

#include <cstdint>
#include <span>

namespace platform::crypto {

class Crc24Sum {
  public:
    Crc24Sum();
    ~Crc24Sum();
    Crc24Sum(const Crc24Sum&) = delete;
    Crc24Sum& operator=(const Crc24Sum&) = delete;

    void update(std::span<const std::uint8_t> data);
    // The 24-bit CRC of everything given so far; more may be given afterwards.
    std::uint32_t value() const;
    void reset();

  private:
    struct Handle;
    Handle* handle_;
};

}  // namespace platform::crypto
