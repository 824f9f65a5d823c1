#include "platform/crypto/library_versions.h"

#include "platform/crypto/libcrypto.h"

#include <gcrypt.h>

namespace platform::crypto {

std::vector<LibraryVersion> libraryVersions() {
    const char* gcrypt = gcry_check_version(nullptr);
    // The libcrypto a decryption would load, loaded now to ask it.
    std::string reason;
    const LibCrypto* ssl = tryLibCrypto(reason);
    return {
        {"libgcrypt", gcrypt != nullptr ? gcrypt : "unknown"},
        {"OpenSSL",
         ssl != nullptr ? ssl->OpenSSL_version(OPENSSL_VERSION_STRING)
                        : "not loadable (" + reason + ")"},
    };
}

}  // namespace platform::crypto
