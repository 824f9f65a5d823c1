// An input stream over octets held elsewhere (a view: the octets must outlive the stream).
#pragma once

#include "platform/io/input_stream.h"

#include <cstring>
#include <string_view>

namespace platform::io {

class MemoryInput final : public InputStream {
  public:
    explicit MemoryInput(std::span<const std::uint8_t> data) : data_(data) {}

    explicit MemoryInput(std::string_view text)
        : data_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t n = out.size() < data_.size() ? out.size() : data_.size();
        if (n != 0) {
            std::memcpy(out.data(), data_.data(), n);
        }
        data_ = data_.subspan(n);
        return n;
    }

    // What has not been read yet.
    std::span<const std::uint8_t> remaining() const { return data_; }

  private:
    std::span<const std::uint8_t> data_;
};

}  // namespace platform::io
