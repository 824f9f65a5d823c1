// CRC-24 of the ASCII armor checksum (RFC 4880 §6.1): generator 0x864CFB, initial value
// 0xB704CE, most significant bit first. libgcrypt computes it (with carry-less multiplication
// where the processor has it), since the checksum runs over every octet of the armored data.
#pragma once

#include "platform/crypto/crc24_sum.h"

#include <cstdint>
#include <span>

namespace platform::openpgp {

class Crc24 {
  public:
    static constexpr std::uint32_t kInitial = 0xB704CE;

    void update(std::span<const std::uint8_t> data) { sum_.update(data); }

    // The 24-bit value over everything given so far.
    std::uint32_t value() const { return sum_.value(); }

    void reset() { sum_.reset(); }

  private:
    crypto::Crc24Sum sum_;
};

std::uint32_t crc24(std::span<const std::uint8_t> data);

}  // namespace platform::openpgp
