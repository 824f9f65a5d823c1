// Radix-64 (RFC 4880 §6.3: the base64 alphabet of RFC 4648 with "=" as the pad character):
// the character classes the armor reader decodes by, and whole-group encoding for the writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::openpgp::radix64 {

// Class of each octet for decoding: 0..63 a digit, or one of the markers below.
inline constexpr std::int8_t kSkip = -1;     // SP, HT, CR, LF
inline constexpr std::int8_t kPad = -2;      // "="
inline constexpr std::int8_t kDash = -3;     // "-"
inline constexpr std::int8_t kInvalid = -4;  // anything else

extern const std::array<std::int8_t, 256> kDecode;
extern const std::array<char, 64> kAlphabet;

// Encodes whole groups: 3 * n octets of `in` into 4 * n characters at `out`; returns 4 * n.
std::size_t encodeGroups(std::span<const std::uint8_t> in, char* out);

// Encodes the 1 or 2 octets that end a datum into one padded group of four characters.
void encodeTail(std::span<const std::uint8_t> in, char* out);

}  // namespace platform::openpgp::radix64
