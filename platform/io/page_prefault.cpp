#include "platform/io/page_prefault.h"

#include <algorithm>
#include <sys/mman.h>

namespace platform::io {

namespace {

constexpr std::uintptr_t kPage = 4096;

}  // namespace

PagePrefault::PagePrefault(std::span<std::uint8_t> room, std::size_t held, std::size_t window)
    : room_(room), held_(held), window_(window), done_(0) {
    auto address = reinterpret_cast<std::uintptr_t>(room.data());
    std::size_t firstBoundary =
        static_cast<std::size_t>((kPage - (address & (kPage - 1))) & (kPage - 1));
    done_ = std::min(firstBoundary, room.size());
}

void PagePrefault::wrote(std::size_t size) noexcept {
    written_.store(size - held_, std::memory_order_relaxed);
}

void PagePrefault::whileGrowing(std::size_t size,
                                const std::function<std::span<std::uint8_t>()>& grow) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::span<std::uint8_t> spare = grow();
    std::size_t written = size - held_;
    room_ = {spare.data() - written, spare.size() + written};
}

void PagePrefault::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

void PagePrefault::run() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t written = written_.load(std::memory_order_relaxed);
    std::size_t target = pageDown(std::min(written + window_, room_.size()));
    if (stopped_ || target <= done_) {
        return;
    }
    madvise(room_.data() + done_, target - done_, MADV_POPULATE_WRITE);
    done_ = target;
}

std::size_t PagePrefault::pageDown(std::size_t offset) const noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(room_.data() + offset);
    return offset - static_cast<std::size_t>(address & (kPage - 1));
}

}  // namespace platform::io
