#include "filter/plaintext_facts.h"

#include "platform/mime/boundary.h"

#include <cstring>

namespace filter {

namespace {

using platform::mime::kGeneratedBoundaryMark;
static_assert(kGeneratedBoundaryMark.size() == 3, "the blocks below compare three octets");

// Sixteen octets compared at once (GCC's and Clang's vector extension: SSE2 on x86-64, NEON on
// ARM), so that the plaintext passes at the speed its octets are written.
using OctetBlock = std::uint8_t __attribute__((vector_size(16)));

OctetBlock loadBlock(const std::uint8_t* at) noexcept {
    OctetBlock block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

OctetBlock blockOf(char octet) noexcept {
    return OctetBlock{} + static_cast<std::uint8_t>(octet);
}

bool anySet(OctetBlock block) noexcept {
    std::uint64_t halves[2];
    std::memcpy(halves, &block, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Whether the octet at `at` of the whole plaintext `o` of `size` octets is a bare line break.
bool bareAt(const std::uint8_t* o, std::size_t size, std::size_t at) noexcept {
    return (o[at] == '\n' && (at == 0 || o[at - 1] != '\r')) ||
           (o[at] == '\r' && (at + 1 == size || o[at + 1] != '\n'));
}

// Whether the boundary mark begins at `at`.
bool markAt(const std::uint8_t* o, std::size_t size, std::size_t at) noexcept {
    return at + kGeneratedBoundaryMark.size() <= size &&
           std::memcmp(o + at, kGeneratedBoundaryMark.data(), kGeneratedBoundaryMark.size()) == 0;
}

}  // namespace

void PlaintextFacts::scan(std::span<const std::uint8_t> written) noexcept {
    const std::uint8_t* o = written.data();
    const std::size_t size = written.size();
    if (allKnown() || size < kGeneratedBoundaryMark.size()) {
        return;
    }
    if (checked_ == 0) {
        bareLineBreak_ = bareAt(o, size, 0);
        boundaryMark_ = markAt(o, size, 0);
        checked_ = 1;
    }
    // Each block with the octet before it and the two after it in reach.
    const OctetBlock cr = blockOf('\r');
    const OctetBlock lf = blockOf('\n');
    const OctetBlock mark0 = blockOf(kGeneratedBoundaryMark[0]);
    const OctetBlock mark1 = blockOf(kGeneratedBoundaryMark[1]);
    const OctetBlock mark2 = blockOf(kGeneratedBoundaryMark[2]);
    std::size_t at = checked_;
    for (; !allKnown() && at + sizeof(OctetBlock) + 1 < size; at += sizeof(OctetBlock)) {
        OctetBlock here = loadBlock(o + at);
        OctetBlock after = loadBlock(o + at + 1);
        bareLineBreak_ = bareLineBreak_ || anySet(((here == lf) & (loadBlock(o + at - 1) != cr)) |
                                                  ((here == cr) & (after != lf)));
        boundaryMark_ = boundaryMark_ || anySet((here == mark0) & (after == mark1) &
                                                (loadBlock(o + at + 2) == mark2));
    }
    checked_ = at;
}

void PlaintextFacts::finish(std::span<const std::uint8_t> plaintext) noexcept {
    scan(plaintext);
    const std::uint8_t* o = plaintext.data();
    for (std::size_t at = checked_; !allKnown() && at < plaintext.size(); ++at) {
        bareLineBreak_ = bareLineBreak_ || bareAt(o, plaintext.size(), at);
        boundaryMark_ = boundaryMark_ || markAt(o, plaintext.size(), at);
    }
    checked_ = plaintext.size();
}

}  // namespace filter
