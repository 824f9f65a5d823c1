#include "platform/openpgp/chunk_allowance.h"

#include "platform/core/failure.h"

#include <string>

namespace platform::openpgp {

void ChunkAllowance::take() {
    if (taken_.fetch_add(1, std::memory_order_relaxed) >= limit_) {
        fail(FailureKind::OpenPgp,
             "too many partial body chunks: more than " + std::to_string(limit_));
    }
}

}  // namespace platform::openpgp
