// Faulting in a buffer's pages ahead of its writer: the pages up to the window beyond what has
// been written become resident, whatever the alignment of the spare room, none far beyond it,
// none once stopped, and in the buffer's new place after it grew.
#include "platform/io/page_prefault.h"

#include "platform/io/byte_buffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace platform::io {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kWindow = 1024 * 1024;

// Whether every page of [at, at + length) is resident.
bool resident(const std::uint8_t* at, std::size_t length) {
    auto address = reinterpret_cast<std::uintptr_t>(at);
    std::uintptr_t first = address & ~(kPage - 1);
    std::size_t pages = (address + length - first + kPage - 1) / kPage;
    std::vector<unsigned char> flags(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * kPage, flags.data()) != 0) {
        return false;
    }
    for (unsigned char flag : flags) {
        if ((flag & 1) == 0) {
            return false;
        }
    }
    return true;
}

TEST(PagePrefault, FaultsInTheWindowAheadOfTheWritesFromAnyOffset) {
    ByteBuffer buffer;
    buffer.reserve(64 * 1024 * 1024);
    buffer.append(std::string(1000, 'h'));  // the spare room starts inside a page
    std::span<std::uint8_t> room = buffer.spare(0);
    PagePrefault prefault(room, buffer.size(), kWindow);

    prefault.wrote(buffer.size());
    prefault.run();
    EXPECT_TRUE(resident(room.data() + kPage, kWindow - 2 * kPage));
    EXPECT_FALSE(resident(room.data() + 16 * kWindow, kPage)) << "far beyond the window";

    // An odd amount written moves the window to an odd offset; the next step is taken all the
    // same (madvise wants page boundaries).
    buffer.commit(3 * kWindow + 12345);
    prefault.wrote(buffer.size());
    prefault.run();
    EXPECT_TRUE(resident(room.data() + kWindow, 3 * kWindow));

    prefault.stop();
    buffer.commit(8 * kWindow);
    prefault.wrote(buffer.size());
    prefault.run();
    EXPECT_FALSE(resident(room.data() + 32 * kWindow, kPage)) << "stopped";
}

TEST(PagePrefault, FollowsTheBufferWhereItGrowsTo) {
    ByteBuffer buffer;
    buffer.append(std::string(1000, 'h'));
    PagePrefault prefault(buffer.spare(0), buffer.size(), kWindow);
    const std::uint8_t* before = buffer.data();
    buffer.commit(3000);  // written before the growth, counted after it
    prefault.whileGrowing(buffer.size(), [&buffer] { return buffer.spare(64 * kWindow); });
    ASSERT_GE(buffer.capacity(), 64 * kWindow);
    std::span<std::uint8_t> room = buffer.spare(0);

    prefault.wrote(buffer.size());
    prefault.run();
    EXPECT_TRUE(resident(room.data() + kPage, kWindow - 2 * kPage))
        << (buffer.data() == before ? "grown in place" : "moved");
    EXPECT_FALSE(resident(room.data() + 16 * kWindow, kPage)) << "far beyond the window";
}

}  // namespace
}  // namespace platform::io
