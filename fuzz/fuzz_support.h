// Helpers shared by the libFuzzer targets: a platform::Failure is an ordinary outcome of hostile
// input; anything else (another exception, a sanitizer report, a hang) is left to libFuzzer as
// a crash.
#pragma once

#include "platform/core/failure.h"
#include "platform/io/input_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Octets = std::span<const std::uint8_t>;

// Runs `body`; a platform::Failure ends the run normally, and its report is built so that a
// fault in making the text is found too.
template <class Body>
int guarded(Body&& body) {
    try {
        body();
    } catch (const platform::Failure& failure) {
        volatile std::size_t length = platform::report(failure).size();
        (void)length;
    }
    return 0;
}

// An input that gives at most `chunk` octets per read, so decorators meet short reads.
class TrickleInput final : public platform::io::InputStream {
  public:
    TrickleInput(Octets data, std::size_t chunk) : data_(data), chunk_(chunk == 0 ? 1 : chunk) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t n = std::min({out.size(), chunk_, data_.size()});
        std::copy_n(data_.data(), n, out.data());
        data_ = data_.subspan(n);
        return n;
    }

  private:
    Octets data_;
    std::size_t chunk_;
};

// The read size a target uses, taken from the input's first octet (which is then dropped):
// 1, 2, 3, 7, 64 or 4096 octets per read, or the whole rest at once.
inline std::size_t takeChunk(Octets& data) {
    static constexpr std::size_t kSizes[] = {1, 2, 3, 7, 64, 4096, 1 << 20, 1 << 20};
    if (data.empty()) {
        return 4096;
    }
    std::size_t chunk = kSizes[data[0] & 7];
    data = data.subspan(1);
    return chunk;
}

// Reads `in` to its end, `chunk` octets at a time; returns the count.
inline std::size_t drainCounting(platform::io::InputStream& in, std::size_t chunk) {
    auto buffer = std::make_unique<std::uint8_t[]>(chunk);
    std::size_t total = 0;
    for (;;) {
        std::size_t n = in.read(std::span<std::uint8_t>(buffer.get(), chunk));
        if (n == 0) {
            return total;
        }
        total += n;
    }
}

inline std::string_view text(Octets data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Collects what is written.
class VectorOutput final : public platform::io::OutputStream {
  public:
    void write(std::span<const std::uint8_t> data) override {
        octets.insert(octets.end(), data.begin(), data.end());
    }

    std::vector<std::uint8_t> octets;
};

// What a stream gave up to its end or its failure, read `chunk` octets at a time.
struct Drained {
    std::vector<std::uint8_t> octets;
    std::optional<std::string> failure;
};

inline Drained drainAll(platform::io::InputStream& in, std::size_t chunk) {
    Drained result;
    auto buffer = std::make_unique<std::uint8_t[]>(chunk);
    try {
        for (;;) {
            std::size_t n = in.read(std::span<std::uint8_t>(buffer.get(), chunk));
            if (n == 0) {
                break;
            }
            if (n > chunk) {
                std::abort();  // a read that claims more than it was given room for
            }
            result.octets.insert(result.octets.end(), buffer.get(), buffer.get() + n);
        }
    } catch (const platform::Failure& failure) {
        result.failure = platform::report(failure);
    }
    return result;
}

inline bool isPrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// How far two reads of one stream must agree.
enum class Agreement {
    // The same octets and the same failure.
    Exact,
    // The same failure; before a failure, octets already decoded may be lost with it.
    UpToFailure,
};

// A decoding stream over `raw`, read with short reads over a trickling source and again in
// one go over the whole: the result must not depend on how the octets arrive.
template <class Decoder>
Drained decodeTwoWays(Octets raw, std::size_t chunk, Agreement agreement = Agreement::Exact) {
    Decoder small(std::make_unique<TrickleInput>(raw, chunk));
    Drained a = drainAll(small, chunk);
    Decoder large(std::make_unique<TrickleInput>(raw, raw.size() + 1));
    Drained b = drainAll(large, raw.size() + 4096);
    bool agree =
        a.failure == b.failure &&
        (a.octets == b.octets || (agreement == Agreement::UpToFailure && a.failure &&
                                  (isPrefix(a.octets, b.octets) || isPrefix(b.octets, a.octets))));
    if (!agree) {
        std::abort();  // the result depends on how the octets arrive
    }
    return a;
}

}  // namespace fuzz
