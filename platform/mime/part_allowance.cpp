#include "platform/mime/part_allowance.h"

#include "platform/core/failure.h"

namespace platform::mime {

void PartAllowance::take() {
    if (left_ == 0) {
        fail(FailureKind::Mime, "too many body parts: more than " + std::to_string(limit_));
    }
    --left_;
}

}  // namespace platform::mime
