// A bounds-checked reader over a packet body held in memory, for the leaf packets (session
// keys, keys, signatures). Reading past the end throws "truncated packet body".
#pragma once

#include "platform/openpgp/packets/key_packets.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::openpgp {

class BodyCursor {
  public:
    explicit BodyCursor(std::span<const std::uint8_t> body) : body_(body) {}

    std::uint8_t u8();
    std::uint16_t be16();
    std::uint32_t be32();
    std::uint64_t be64();
    std::span<const std::uint8_t> bytes(std::size_t n);
    // A multiprecision integer (§3.2): two-octet bit count, then its magnitude octets.
    Mpi mpi();
    // The same, as a view of the body (for secret values, which must not be copied about).
    std::span<const std::uint8_t> mpiMagnitude();
    // What is left, consuming it.
    std::span<const std::uint8_t> rest();

    std::size_t position() const { return pos_; }

    std::size_t remaining() const { return body_.size() - pos_; }

    bool atEnd() const { return pos_ == body_.size(); }

  private:
    std::span<const std::uint8_t> body_;
    std::size_t pos_ = 0;
};

}  // namespace platform::openpgp
