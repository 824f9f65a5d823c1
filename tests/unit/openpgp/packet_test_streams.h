// Streams for the packet-layer tests: an input that trickles at most k octets a read, and
// reading a stream to its end with a chosen read size.
#pragma once

#include "platform/io/input_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace test {

class TrickleInput final : public platform::io::InputStream {
  public:
    TrickleInput(std::vector<std::uint8_t> data, std::size_t perRead)
        : data_(std::move(data)), perRead_(perRead) {}

    TrickleInput(const std::string& text, std::size_t perRead)
        : TrickleInput(std::vector<std::uint8_t>(text.begin(), text.end()), perRead) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t n = std::min({out.size(), perRead_, data_.size() - pos_});
        if (n != 0) {
            std::memcpy(out.data(), data_.data() + pos_, n);
        }
        pos_ += n;
        return n;
    }

    // How far the stream has been read.
    std::size_t consumed() const { return pos_; }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t perRead_;
    std::size_t pos_ = 0;
};

inline std::vector<std::uint8_t> readAllWith(platform::io::InputStream& in, std::size_t size) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(size);
    for (;;) {
        std::size_t n = in.read(buf);
        if (n == 0) {
            return out;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

inline const std::size_t kReadSizes[] = {1, 2, 3, 7, 64, 4096, 65536};

}  // namespace test
