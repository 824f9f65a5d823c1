// The versions of the cryptographic libraries in use, as they report themselves at run time.
#pragma once

#include <string>
#include <vector>

namespace platform::crypto {

struct LibraryVersion {
    std::string name;
    std::string version;
};

// libgcrypt and OpenSSL's libcrypto, in that order.
std::vector<LibraryVersion> libraryVersions();

}  // namespace platform::crypto
