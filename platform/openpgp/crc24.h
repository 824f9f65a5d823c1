// CRC-24 of the ASCII armor checksum (RFC 4880 §6.1): generator 0x864CFB, initial value
// 0xB704CE, most significant bit first. Table-driven with slicing-by-8, since the checksum runs
// over every octet that armor decoding delivers.
#pragma once

#include <cstdint>
#include <span>

namespace platform::openpgp {

class Crc24 {
  public:
    static constexpr std::uint32_t kInitial = 0xB704CE;

    void update(std::span<const std::uint8_t> data);

    // The 24-bit value over everything given so far.
    std::uint32_t value() const { return reg_ >> 8; }

    void reset() { reg_ = kInitial << 8; }

  private:
    // The register is kept left-aligned in 32 bits, which turns the 24-bit CRC into an
    // ordinary non-reflected 32-bit table CRC whose low octet stays zero.
    std::uint32_t reg_ = kInitial << 8;
};

std::uint32_t crc24(std::span<const std::uint8_t> data);

}  // namespace platform::openpgp
