// Input streams for the MIME reading tests: a trickle that gives at most k octets a read, and a
// stream that fails after its data has been read.
#pragma once

#include "platform/core/failure.h"
#include "platform/io/input_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform::mime::testing {

// Gives `data` at most `step` octets a read; then, when `failure` is set, throws an I/O failure
// with that message on every further read instead of ending.
class ScriptedInput final : public io::InputStream {
  public:
    ScriptedInput(std::string_view data, std::size_t step, std::string failure = {})
        : data_(data), step_(step), failure_(std::move(failure)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        if (pos_ == data_.size()) {
            if (!failure_.empty()) {
                throw Failure(FailureKind::Io, failure_);
            }
            return 0;
        }
        std::size_t n = std::min({out.size(), step_, data_.size() - pos_});
        std::memcpy(out.data(), data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    std::size_t consumed() const { return pos_; }

  private:
    std::string data_;
    std::size_t step_;
    std::string failure_;
    std::size_t pos_ = 0;
};

inline constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 64, 4096, 65536};

inline std::span<const std::uint8_t> octets(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string text(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace platform::mime::testing
