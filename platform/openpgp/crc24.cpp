/*
 * Checksums one contiguous buffer by running it through a fresh Crc24.
 */
#include "platform/openpgp/crc24.h"

namespace platform::openpgp {

std::uint32_t crc24(std::span<const std::uint8_t> data) {
    Crc24 crc;
    crc.update(data);
    return crc.value();
}

}  // namespace platform::openpgp
