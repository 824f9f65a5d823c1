#include "platform/crypto/gcry_mpi.h"

#include <cstring>

namespace platform::crypto {

gcry_error_t scanMpi(Mpi& out, std::span<const std::uint8_t> value, bool secret) {
    gcry_mpi_t scanned = nullptr;
    gcry_error_t err = 0;
    if (!secret) {
        err = gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, value.data(), value.size(), nullptr);
    } else {
        std::size_t size = value.empty() ? 1 : value.size();
        auto* buffer = static_cast<std::uint8_t*>(gcry_malloc_secure(size));
        if (buffer == nullptr) {
            return gpg_error(GPG_ERR_ENOMEM);
        }
        std::memset(buffer, 0, size);
        if (!value.empty()) {
            std::memcpy(buffer, value.data(), value.size());
        }
        err = gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, buffer, value.size(), nullptr);
        explicit_bzero(buffer, size);
        gcry_free(buffer);
    }
    out.reset(scanned);
    return err;
}

}  // namespace platform::crypto
