// The partial body length chunks (RFC 9580 §4.2.1.4) a message may hold, every packet and
// every level of compressed data counted together. Each chunk costs a header and a read however
// short it is: one-octet chunks of a few kilobytes of compressed data made a message of 20 KB
// cost half a minute and a gigabyte. Real producers write chunks of 8 KiB and more, so a
// message of this many chunks carries gigabytes.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::openpgp {

inline constexpr std::uint64_t kMaxMessageChunks = std::uint64_t{1} << 24;

// Shared by the readers of one message: the outer packets are read on the read-ahead thread
// while the payload's are read on the main one, hence the atomic count.
class ChunkAllowance {
  public:
    explicit ChunkAllowance(std::uint64_t limit = kMaxMessageChunks) : limit_(limit) {}

    ChunkAllowance(const ChunkAllowance&) = delete;
    ChunkAllowance& operator=(const ChunkAllowance&) = delete;

    // Takes one chunk. Past the limit throws the OpenPGP failure "too many partial body chunks:
    // more than N".
    void take();

    std::uint64_t limit() const noexcept { return limit_; }

  private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> taken_{0};
};

}  // namespace platform::openpgp
