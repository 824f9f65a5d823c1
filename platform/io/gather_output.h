// The output of a message as it is produced: small pieces copied into one buffer of its own,
// large contents kept as views of the octets they come from, so that a whole result can be
// handed to one gather write (writev) without copying an attachment.
#pragma once

#include "platform/io/byte_buffer.h"
#include "platform/io/input_stream.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::io {

class GatherOutput final : public OutputStream {
  public:
    // Copies the octets.
    void write(std::span<const std::uint8_t> data) override;
    void write(std::string_view text);
    // Keeps a view: the octets must stay unchanged until the pieces have been written.
    void writeView(std::span<const std::uint8_t> data);

    // Everything written, in order.
    std::vector<std::span<const std::uint8_t>> pieces() const;

    std::size_t size() const { return size_; }

  private:
    struct Piece {
        const std::uint8_t* view = nullptr;  // null: owned_[offset, offset + length)
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    ByteBuffer owned_;
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

}  // namespace platform::io
