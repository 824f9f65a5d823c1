// Decoding Radix-64 in blocks with SIMD instructions (x86 SSSE3 and AVX2), after W. Muła and
// D. Lemire, "Faster Base64 Encoding and Decoding Using AVX2 Instructions" (ACM TOPS 2018):
// two nibble lookups classify 16 or 32 characters at once, a third gives each digit's offset,
// and two multiply-adds and a shuffle pack the sextets into octets. Of a block only the whole
// quanta of digits before its first other character are taken, and a LF or CR LF behind them;
// the scalar decoder takes everything else, so every engine gives the same octets, faults and
// positions. Internal to the Radix-64 codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codec::radix64::blocks {

// Whether the processor runs the instructions (checked at run time).
bool runsSsse3();
bool runsAvx2();

// Decodes blocks of 16 (32) characters from [p, e) at o while at least a block of input and 16
// (32) octets of room remain, passing LF and CR LF between quanta; stops where a block holds
// anything else, at the start of the quantum it is in. Advances p; returns the new output end.
std::uint8_t* decodeSsse3(const std::uint8_t*& p,
                          const std::uint8_t* e,
                          std::uint8_t* o,
                          const std::uint8_t* oe);
std::uint8_t* decodeAvx2(const std::uint8_t*& p,
                         const std::uint8_t* e,
                         std::uint8_t* o,
                         const std::uint8_t* oe);

// Encodes blocks of 24 octets from p into 32 characters at o, at most `octets` octets, while a
// block and 4 octets behind it lie before e (each block reads 28). Returns the octets taken, a
// multiple of 24.
std::size_t encodeAvx2(const std::uint8_t* p,
                       const std::uint8_t* e,
                       std::size_t octets,
                       std::uint8_t* o);

}  // namespace platform::codec::radix64::blocks
