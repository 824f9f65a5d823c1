#include "filter/plaintext_facts.h"

#include <cstring>

namespace filter {

namespace {

// Sixteen octets compared at once (GCC's and Clang's vector extension: SSE2 on x86-64, NEON on
// ARM), so that the plaintext passes at the speed its octets are written.
using OctetBlock = std::uint8_t __attribute__((vector_size(16)));

OctetBlock loadBlock(const std::uint8_t* at) noexcept {
    OctetBlock block;
    std::memcpy(&block, at, sizeof block);
    return block;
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

}  // namespace

void PlaintextFacts::scan(std::span<const std::uint8_t> written) noexcept {
    const std::uint8_t* o = written.data();
    const std::size_t size = written.size();
    if (bareLineBreak_ || size < 2) {
        return;
    }
    if (checked_ == 0) {
        bareLineBreak_ = bareAt(o, size, 0);
        checked_ = 1;
    }
    // Each block with the octet before it and the one after it in reach.
    const OctetBlock cr = OctetBlock{} + '\r';
    const OctetBlock lf = OctetBlock{} + '\n';
    std::size_t at = checked_;
    for (; !bareLineBreak_ && at + sizeof(OctetBlock) < size; at += sizeof(OctetBlock)) {
        OctetBlock here = loadBlock(o + at);
        bareLineBreak_ = anySet(((here == lf) & (loadBlock(o + at - 1) != cr)) |
                                ((here == cr) & (loadBlock(o + at + 1) != lf)));
    }
    checked_ = at;
}

void PlaintextFacts::finish(std::span<const std::uint8_t> plaintext) noexcept {
    scan(plaintext);
    for (std::size_t at = checked_; !bareLineBreak_ && at < plaintext.size(); ++at) {
        bareLineBreak_ = bareAt(plaintext.data(), plaintext.size(), at);
    }
    checked_ = plaintext.size();
}

}  // namespace filter
