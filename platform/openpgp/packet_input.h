// The octet source that packet framing reads from: one octet of lookahead (the next header
// octet) over a stream. It never reads ahead of what framing asks for, so that a lazy stream
// below (armor, with its checksum behind the data) is read only up to the packets' ends;
// body reads go straight into the caller's buffer.
#pragma once

#include "platform/io/input_stream.h"

#include <memory>

namespace platform::openpgp {

class PacketInput {
  public:
    explicit PacketInput(std::unique_ptr<io::InputStream> inner);
    // Borrows `inner`, which must outlive this source.
    explicit PacketInput(io::InputStream& inner);
    PacketInput(const PacketInput&) = delete;
    PacketInput& operator=(const PacketInput&) = delete;

    // The next octet without consuming it, or -1 at the end of the data.
    int peek();
    // The next octet, or -1 at the end of the data.
    int get();
    // Up to out.size() octets, never more than asked from the stream below; 0 only at the end.
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> out);

  private:
    std::unique_ptr<io::InputStream> owned_;
    io::InputStream* inner_;
    int peeked_ = -1;  // -1: none held
    bool eof_ = false;
};

}  // namespace platform::openpgp
