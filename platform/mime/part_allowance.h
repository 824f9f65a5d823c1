// How much MIME structure a message may hold: body parts, counted over the input message and
// the decrypted entity together, and levels of multipart nesting. Each part costs a header
// block and an object however short it is: seventeen million ten-octet parts made from two
// kilobytes of compressed plaintext held 1.75 GB. Real mail holds a few dozen parts and a few
// levels.
#pragma once

#include <cstddef>
#include <string>

namespace platform::mime {

inline constexpr std::size_t kMaxBodyParts = 100000;
inline constexpr int kMaxMultipartDepth = 64;

class PartAllowance {
  public:
    explicit PartAllowance(std::size_t parts = kMaxBodyParts) : limit_(parts), left_(parts) {}

    // Takes one part. Past the limit throws the MIME failure "too many body parts: more than N".
    void take();

    // The parts taken so far.
    std::size_t taken() const noexcept { return limit_ - left_; }

  private:
    std::size_t limit_;
    std::size_t left_;
};

}  // namespace platform::mime
