// ASCII armor encoding of signature packets (RFC 4880 §6.2): the armor header line, one
// "Version" armor header, an empty line, Radix-64 data 64 characters to a line, the CRC-24
// checksum line (§6.1) directly after the data, and the armor tail line. Lines end with LF.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/crc24.h"

#include <array>
#include <cstdint>

namespace platform::openpgp {

class ArmorWriter final : public io::OutputStream {
  public:
    // Writes to `out`, which must outlive this writer. Nothing is written before the first
    // write() or close().
    explicit ArmorWriter(io::OutputStream& out);

    void write(std::span<const std::uint8_t> data) override;
    // Writes the last data line, the checksum line and the tail line; later calls do nothing.
    // Without a close() the armor stays unfinished.
    void close();

  private:
    static constexpr std::size_t kLineOctets = 48;  // 64 characters

    void begin();
    void writeLine(std::span<const std::uint8_t> octets);

    io::OutputStream& out_;
    std::array<std::uint8_t, kLineOctets> line_{};
    std::size_t lineLen_ = 0;
    Crc24 crc_;
    bool begun_ = false;
    bool closed_ = false;
};

}  // namespace platform::openpgp
