// The output of a message as it is produced: small pieces copied into one buffer of its own,
// large contents kept as views of the octets they come from, and encoded contents kept as
// producers that make their octets only while the output is written. A whole result is then
// written with gather writes (writev) without copying an attachment or holding its encoding.
#pragma once

#include "platform/io/byte_buffer.h"
#include "platform/io/input_stream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform::io {

// Octets made only when the output is written, e.g. a content encoded on the way out.
class DeferredOctets {
  public:
    virtual ~DeferredOctets() = default;
    // Writes every octet into `out`, in writes of any size; may be called more than once.
    // Whatever could fail in making them must have been ruled out before it is gathered: once
    // the output is being written, only the write itself may fail.
    virtual void writeTo(OutputStream& out) const = 0;
};

class GatherOutput final : public OutputStream {
  public:
    // Copies the octets.
    void write(std::span<const std::uint8_t> data) override;
    void write(std::string_view text);
    // Keeps a view: the octets must stay unchanged until the pieces have been written.
    void writeView(std::span<const std::uint8_t> data);
    // Keeps a producer, run when the output is written.
    void writeDeferred(std::shared_ptr<const DeferredOctets> octets);

    // Writes everything to `fd` in order: the gathered octets by writev, a deferred producer's
    // octets in writes of at most 1 MiB as it makes them. A failed write is the I/O failure
    // "writing standard output: " + the system's text.
    void writeTo(int fd) const;

  private:
    struct Piece {
        const std::uint8_t* view =
            nullptr;  // null and no producer: owned_[offset, offset + length)
        std::size_t offset = 0;
        std::size_t length = 0;
        std::shared_ptr<const DeferredOctets> deferred;
    };

    std::span<const std::uint8_t> octetsOf(const Piece& piece) const;

    ByteBuffer owned_;
    std::vector<Piece> pieces_;
};

}  // namespace platform::io
