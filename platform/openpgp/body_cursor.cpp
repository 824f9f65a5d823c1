#include "platform/openpgp/body_cursor.h"

#include "platform/core/failure.h"

namespace platform::openpgp {

std::span<const std::uint8_t> BodyCursor::bytes(std::size_t n) {
    if (n > body_.size() - pos_) {
        fail(FailureKind::OpenPgp, "truncated packet body");
    }
    std::span<const std::uint8_t> out = body_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::uint8_t BodyCursor::u8() {
    return bytes(1)[0];
}

std::uint16_t BodyCursor::be16() {
    auto b = bytes(2);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t BodyCursor::be32() {
    auto b = bytes(4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

std::uint64_t BodyCursor::be64() {
    std::uint64_t hi = be32();
    return (hi << 32) | be32();
}

std::span<const std::uint8_t> BodyCursor::mpiMagnitude() {
    std::size_t bits = be16();
    return bytes((bits + 7) / 8);
}

Mpi BodyCursor::mpi() {
    auto b = mpiMagnitude();
    return Mpi(b.begin(), b.end());
}

std::span<const std::uint8_t> BodyCursor::rest() {
    return bytes(body_.size() - pos_);
}

}  // namespace platform::openpgp
