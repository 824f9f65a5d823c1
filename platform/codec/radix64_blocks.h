// Decoding Radix-64 in blocks with SIMD instructions (x86 SSSE3 and AVX2), after W. Muła and
// D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2 Instructions" (ACM TOPS 2018):
// two nibble lookups classify 16 or 32 characters at once, a third gives each digit's offset,
// and two multiply-adds and a shuffle pack the sextets into octets. A block is decoded only
// when all of its characters are digits; the scalar decoder takes everything else, so every
// engine gives the same octets and faults. Internal to the Radix-64 codec.
#pragma once

#include <cstdint>

namespace platform::codec::radix64::blocks {

// Whether the processor runs the instructions (checked at run time).
bool runsSsse3();
bool runsAvx2();

// Decodes blocks of 16 (32) digits from [p, e) into 12 (24) octets at o while at least a block
// of input and 16 (32) octets of room remain; stops before the first block holding any other
// character. Advances p; returns the new output end.
std::uint8_t* decodeSsse3(const std::uint8_t*& p,
                          const std::uint8_t* e,
                          std::uint8_t* o,
                          const std::uint8_t* oe);
std::uint8_t* decodeAvx2(const std::uint8_t*& p,
                         const std::uint8_t* e,
                         std::uint8_t* o,
                         const std::uint8_t* oe);

}  // namespace platform::codec::radix64::blocks
