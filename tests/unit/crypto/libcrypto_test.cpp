// OpenSSL's libcrypto as the RSA operation loads it: every function found under OpenSSL 3's
// symbol version, and the library the headers describe.
#include "platform/crypto/libcrypto.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using platform::crypto::LibCrypto;

TEST(LibCrypto, LoadsWithEveryFunction) {
    std::string reason;
    const LibCrypto* ssl = platform::crypto::tryLibCrypto(reason);
    ASSERT_NE(ssl, nullptr) << reason;
    EXPECT_EQ(reason, "");
#define MAILUNSEAL_EXPECT_FOUND(name) EXPECT_NE(ssl->name, nullptr) << #name;
    MAILUNSEAL_LIBCRYPTO_FUNCTIONS(MAILUNSEAL_EXPECT_FOUND)
#undef MAILUNSEAL_EXPECT_FOUND
    EXPECT_EQ(&platform::crypto::libCrypto(), ssl);
    EXPECT_EQ(&platform::crypto::loadedLibCrypto(), ssl);
}

TEST(LibCrypto, IsTheMajorVersionOfTheHeaders) {
    const LibCrypto& ssl = platform::crypto::libCrypto();
    std::string version = ssl.OpenSSL_version(OPENSSL_VERSION_STRING);
    EXPECT_EQ(version.substr(0, 2), std::to_string(OPENSSL_VERSION_MAJOR) + ".") << version;
}

}  // namespace
