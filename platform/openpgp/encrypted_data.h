// The encrypted data packet that follows a run of session key packets: a symmetrically
// encrypted data packet (tag 9, RFC 4880 §5.7) or a symmetrically encrypted integrity
// protected data packet (tag 18, §5.13). Its body is read lazily by whoever opens it.
#pragma once

#include "platform/io/input_stream.h"

#include <cstdint>
#include <memory>

namespace platform::openpgp {

struct EncryptedData {
    std::uint8_t tag = 0;  // 9 or 18
    // The whole packet body (for tag 18 beginning with its version octet), packet framing
    // (partial lengths, indeterminate length) already removed.
    std::unique_ptr<io::InputStream> body;
};

}  // namespace platform::openpgp
