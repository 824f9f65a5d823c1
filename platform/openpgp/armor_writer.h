// ASCII armor encoding of signature packets (RFC 4880 §6.2): the armor header line, one
// "Version" armor header, an empty line, Radix-64 data 64 characters to a line, the CRC-24
// checksum line (§6.1) directly after the data, and the armor tail line. Lines end with LF.
#pragma once

#include "platform/codec/radix64.h"
#include "platform/crypto/crc24_sum.h"
#include "platform/io/input_stream.h"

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
    void begin();

    io::OutputStream& out_;
    codec::radix64::Encoder encoder_;
    crypto::Crc24Sum crc_;
    bool begun_ = false;
    bool closed_ = false;
};

}  // namespace platform::openpgp
