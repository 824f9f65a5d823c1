// What the result assembly asks of the whole plaintext, gathered while the payload loop writes
// it: each octet is looked at just after it was written, while it is still in the processor's
// cache, instead of in one more pass over many megabytes of memory afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace filter {

class PlaintextFacts {
  public:
    // Looks at the octets of `written` not looked at before. `written` is the plaintext as far
    // as it has been written: it only grows, and what it held before is unchanged. The last
    // octets wait for the ones after them.
    void scan(std::span<const std::uint8_t> written) noexcept;

    // The same over the whole plaintext, the last octets too: all of it when scan was never
    // called.
    void finish(std::span<const std::uint8_t> plaintext) noexcept;

    // After finish: whether the plaintext holds a line break other than CR LF, an LF without a
    // CR before it or a CR without an LF after it.
    bool holdsBareLineBreak() const noexcept { return bareLineBreak_; }

    // After finish: whether the plaintext holds platform::mime::kGeneratedBoundaryMark, without
    // which no boundary drawn can occur in it.
    bool holdsBoundaryMark() const noexcept { return boundaryMark_; }

  private:
    bool allKnown() const noexcept { return bareLineBreak_ && boundaryMark_; }

    std::size_t checked_ = 0;  // the octets before this one have been looked at
    bool bareLineBreak_ = false;
    bool boundaryMark_ = false;
};

}  // namespace filter
