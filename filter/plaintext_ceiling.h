// The ceiling on the decrypted plaintext. The whole plaintext is held in memory, and a few
// kilobytes of compressed data inflate to gigabytes (a "decompression bomb"), so the payload
// loop stops at a ceiling instead of at the memory killer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace filter {

// The default: the smaller of 1 GiB and a quarter of `physicalMemory` (octets; 0 when unknown,
// which leaves 1 GiB).
std::size_t defaultPlaintextCeiling(std::size_t physicalMemory) noexcept;

// A size as MAILUNSEAL_MAX_PLAINTEXT gives it: decimal octets, optionally followed by K, M or G
// (either case) for 2^10, 2^20 or 2^30; none for anything else or a value that does not fit.
std::optional<std::size_t> parseSize(std::string_view text) noexcept;

// MAILUNSEAL_MAX_PLAINTEXT when it is set and not empty, otherwise the default for this
// machine. Throws an io failure naming the variable when its value is not a size.
std::size_t plaintextCeiling();

}  // namespace filter
