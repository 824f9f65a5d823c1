// Helpers for the transfer decoder tests: a stream that gives at most k octets a read, and a
// sweep that decodes one input at every pairing of inner chunk size and outer read size.
#pragma once

#include "platform/core/failure.h"
#include "platform/io/input_stream.h"
#include "platform/mime/transfer_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace platform::mime::testing {

// Gives `data` (a view: it must outlive the stream) at most `step` octets a read.
class TrickleInput final : public io::InputStream {
  public:
    TrickleInput(std::string_view data, std::size_t step) : data_(data), step_(step) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t n = std::min({out.size(), step_, data_.size()});
        std::memcpy(out.data(), data_.data(), n);
        data_.remove_prefix(n);
        return n;
    }

  private:
    std::string_view data_;
    std::size_t step_;
};

inline constexpr std::size_t kSweepSizes[] = {1, 2, 3, 7, 64, 4096};

struct DecodeOutcome {
    std::string octets;
    std::optional<std::string> failure;
};

// Decodes `input` by `encoding`, `trickle` octets arriving a read and `readSize` asked for.
inline DecodeOutcome decodeThrough(std::string_view encoding,
                                   std::string_view input,
                                   std::size_t trickle,
                                   std::size_t readSize) {
    auto stream = openDecoded(encoding, std::make_unique<TrickleInput>(input, trickle));
    DecodeOutcome outcome;
    std::vector<std::uint8_t> buffer(readSize);
    try {
        while (std::size_t n = stream->read(buffer)) {
            outcome.octets.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Io);
        outcome.failure = failure.message().value_or("<none>");
        // A fault stays: every later read meets it again.
        EXPECT_THROW(static_cast<void>(stream->read(buffer)), Failure);
    }
    return outcome;
}

// Every pairing of inner chunk size and outer read size must give the same outcome.
inline void expectDecodesAtEverySize(std::string_view encoding,
                                     std::string_view input,
                                     std::string_view octets,
                                     const std::optional<std::string>& failure) {
    for (std::size_t trickle : kSweepSizes) {
        for (std::size_t readSize : kSweepSizes) {
            SCOPED_TRACE("trickle " + std::to_string(trickle) + ", reads of " +
                         std::to_string(readSize));
            DecodeOutcome outcome = decodeThrough(encoding, input, trickle, readSize);
            EXPECT_EQ(outcome.octets, octets);
            EXPECT_EQ(outcome.failure, failure);
        }
    }
}

}  // namespace platform::mime::testing
