// Keeping memory out of core dumps (madvise MADV_DONTDUMP). The process also refuses core
// dumps as a whole; this covers the dumps that a crash handler or a core_pattern pipe takes of
// a process that is not dumpable (fs.suid_dumpable = 2 dumps it readable by root).
#pragma once

#include <cstddef>

namespace platform::io {

// Advises the pages that hold [data, data + size) out of core dumps. The rest of the first and
// the last page goes with them, which only hides more. Best effort: a refusal is ignored.
void excludeFromCoreDumps(const void* data, std::size_t size) noexcept;

}  // namespace platform::io
