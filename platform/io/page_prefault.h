// Faulting in a buffer's fresh pages ahead of its writer, on another thread: the kernel zeroes
// each fresh anonymous page at its first touch, and that work can be done beside the writer
// instead of in its way. The read-ahead thread does it for the plaintext buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace platform::io {

class PagePrefault {
  public:
    // `room` is the spare room of a buffer that holds `held` octets before it; no more than
    // `window` octets beyond what has been written are faulted in. The buffer moves only
    // through whileGrowing().
    PagePrefault(std::span<std::uint8_t> room, std::size_t held, std::size_t window);

    // On the writer's thread: runs `grow`, which may extend or move the buffer (mremap keeps
    // the pages faulted in so far), while no page is touched, and follows the buffer to its
    // new place. `grow` returns the buffer's spare room after it, `size` octets past its start.
    void whileGrowing(std::size_t size, const std::function<std::span<std::uint8_t>()>& grow);

    // On the writer's thread: the buffer holds `size` octets.
    void wrote(std::size_t size) noexcept;

    // On the writer's thread, before the buffer may move: no page is touched after it returns.
    void stop();

    // On the other thread: faults in the pages up to `window` beyond what has been written. A
    // kernel without MADV_POPULATE_WRITE (before Linux 5.14) refuses it, and the pages are then
    // faulted in as they are written.
    void run() noexcept;

  private:
    // The offset into room_ at or below `offset` that is a page boundary in memory: madvise
    // takes only those.
    std::size_t pageDown(std::size_t offset) const noexcept;

    std::span<std::uint8_t> room_;  // guarded by mutex_
    const std::size_t held_;
    const std::size_t window_;
    std::atomic<std::size_t> written_{0};
    std::mutex mutex_;
    std::size_t
        done_;  // guarded by mutex_: the offset into room_ faulted in up to, a page boundary
    bool stopped_ = false;  // guarded by mutex_
};

}  // namespace platform::io
