// Multipart boundaries (RFC 2046, section 5.1.1): "----=_Part_" + a process counter + "_" + a
// random integer + "." + the time in milliseconds since 1970, all in decimal. The random part
// makes the boundary unguessable, so that no content can be crafted to hold it in advance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::mime {

// A fresh boundary. The counter belongs to the process and counts calls, from 0 for the first.
// When occursInContent is given and says the candidate occurs in the content it is to delimit,
// only the random number (and the time) is drawn again, keeping the counter, until it does not.
// The random number is a signed 64-bit integer from getrandom(2); an Io failure is thrown when
// the kernel gives no randomness.
std::string generateBoundary(
    const std::function<bool(std::string_view candidate)>& occursInContent = {});

// Three octets that every boundary generateBoundary draws holds: content without them cannot hold
// any boundary drawn, so that it need not be searched for each candidate.
inline constexpr std::string_view kGeneratedBoundaryMark = "=_P";

// The boundary text for given parts (what generateBoundary formats).
std::string formatBoundary(std::uint64_t counter, std::int64_t random, std::int64_t millis);

}  // namespace platform::mime
