#include "platform/openpgp/packet_input.h"

namespace platform::openpgp {

PacketInput::PacketInput(std::unique_ptr<io::InputStream> inner)
    : owned_(std::move(inner)), inner_(owned_.get()) {}

PacketInput::PacketInput(io::InputStream& inner) : inner_(&inner) {}

int PacketInput::peek() {
    if (peeked_ < 0 && !eof_) {
        std::uint8_t octet = 0;
        if (inner_->read({&octet, 1}) == 0) {
            eof_ = true;
        } else {
            peeked_ = octet;
        }
    }
    return peeked_;
}

int PacketInput::get() {
    int c = peek();
    peeked_ = -1;
    return c;
}

std::size_t PacketInput::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (peeked_ >= 0) {
        out[0] = static_cast<std::uint8_t>(peeked_);
        peeked_ = -1;
        return 1;
    }
    if (eof_) {
        return 0;
    }
    std::size_t n = inner_->read(out);
    if (n == 0) {
        eof_ = true;
    }
    return n;
}

}  // namespace platform::openpgp
