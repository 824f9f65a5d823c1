#include "platform/crypto/library_versions.h"

#include <gcrypt.h>
#include <openssl/crypto.h>

namespace platform::crypto {

std::vector<LibraryVersion> libraryVersions() {
    const char* gcrypt = gcry_check_version(nullptr);
    return {
        {"libgcrypt", gcrypt != nullptr ? gcrypt : "unknown"},
        {"OpenSSL", OpenSSL_version(OPENSSL_VERSION_STRING)},
    };
}

}  // namespace platform::crypto
