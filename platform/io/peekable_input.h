// Lookahead over a stream: peek(n) shows at least n octets unless the data ends first.
// The MIME header reader reads its lines through it (readHeaderLines in platform/mime).
#pragma once

#include "platform/io/input_stream.h"

#include <memory>
#include <vector>

namespace platform::io {

class PeekableInput final : public InputStream {
  public:
    explicit PeekableInput(std::unique_ptr<InputStream> inner);
    // Borrows the inner stream: it must outlive this one.
    explicit PeekableInput(InputStream& inner);

    // At least n octets, or fewer only when the data ends first. Valid until the next call.
    std::span<const std::uint8_t> peek(std::size_t n);
    // Whatever is buffered, reading once from the inner stream when nothing is; empty at the end.
    std::span<const std::uint8_t> peekSome();
    // Drops n octets, which must have been peeked.
    void skip(std::size_t n);
    // The next octet, or -1 at the end of the data.
    int get();
    std::size_t read(std::span<std::uint8_t> out) override;

  private:
    std::unique_ptr<InputStream> owned_;
    InputStream* inner_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace platform::io
