#include "platform/openpgp/radix64.h"

namespace platform::openpgp::radix64 {

namespace {

constexpr std::array<char, 64> makeAlphabet() {
    std::array<char, 64> a{};
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < 64; ++i) {
        a[i] = chars[i];
    }
    return a;
}

constexpr std::array<std::int8_t, 256> makeDecode() {
    std::array<std::int8_t, 256> d{};
    for (auto& v : d) {
        v = kInvalid;
    }
    constexpr std::array<char, 64> a = makeAlphabet();
    for (std::size_t i = 0; i < 64; ++i) {
        d[static_cast<std::uint8_t>(a[i])] = static_cast<std::int8_t>(i);
    }
    d[' '] = kSkip;
    d['\t'] = kSkip;
    d['\r'] = kSkip;
    d['\n'] = kSkip;
    d['='] = kPad;
    d['-'] = kDash;
    return d;
}

}  // namespace

const std::array<std::int8_t, 256> kDecode = makeDecode();
const std::array<char, 64> kAlphabet = makeAlphabet();

std::size_t encodeGroups(std::span<const std::uint8_t> in, char* out) {
    std::size_t groups = in.size() / 3;
    const std::uint8_t* p = in.data();
    for (std::size_t g = 0; g < groups; ++g) {
        std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        out[0] = kAlphabet[v >> 18];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = kAlphabet[(v >> 6) & 63];
        out[3] = kAlphabet[v & 63];
        p += 3;
        out += 4;
    }
    return groups * 4;
}

void encodeTail(std::span<const std::uint8_t> in, char* out) {
    std::uint32_t v = std::uint32_t{in[0]} << 16;
    if (in.size() > 1) {
        v |= std::uint32_t{in[1]} << 8;
    }
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = in.size() > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

}  // namespace platform::openpgp::radix64
