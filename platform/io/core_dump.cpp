/*
 * Widens a range outward to whole pages, because madvise needs an aligned start.
 */
#include "platform/io/core_dump.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::io {

void excludeFromCoreDumps(const void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) {
        return;
    }
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    // With 4096-octet pages, 0x1000 octets at 0x1010 give 0x1000 to 0x3000, two pages.
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTDUMP);
}

}  // namespace platform::io
