#include "platform/io/input_stream.h"

#include <array>

namespace platform::io {

std::size_t readFully(InputStream& in, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t n = in.read(out.subspan(done));
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

void drain(InputStream& in) {
    std::array<std::uint8_t, 16384> scratch{};
    while (in.read(scratch) != 0) {}
}

}  // namespace platform::io
