// Where secrets and the message live: RSA private values in OpenSSL's secure heap, and the
// message, plaintext and large secret buffers advised out of core dumps (MADV_DONTDUMP, which
// /proc/self/smaps shows as the VmFlags "dd").
#include "platform/crypto/rsa.h"
#include "platform/crypto/secret_bytes.h"
#include "platform/io/byte_buffer.h"
#include "support/crypto_test_support.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <openssl/crypto.h>

#include <gtest/gtest.h>

namespace {

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string vmFlagsAt(const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0;
        unsigned long long end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
            inside = at >= begin && at < end;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

bool dontDump(const void* address) {
    return vmFlagsAt(address).find(" dd") != std::string::npos;
}

TEST(SecureMemory, RsaPrivateValuesComeFromOpenSslsSecureHeap) {
    const auto& rsa = cryptotest::rsaKey();
    std::size_t before = 0;
    {
        platform::crypto::RsaPrivateKey key(rsa.n, rsa.e, rsa.d, rsa.p, rsa.q, rsa.u);
        EXPECT_EQ(CRYPTO_secure_malloc_initialized(), 1);
        before = CRYPTO_secure_used();
        EXPECT_GT(before, 0u);
    }
    {
        platform::crypto::RsaPrivateKey key(rsa.n, rsa.e, rsa.d, rsa.p, rsa.q, rsa.u);
        EXPECT_EQ(CRYPTO_secure_used(), before);  // the first key's values were given back
    }
}

TEST(SecureMemory, MessageAndLargeSecretsAreKeptOutOfCoreDumps) {
    platform::io::ByteBuffer message;
    message.append("From: a\r\n\r\nbody");
    EXPECT_TRUE(dontDump(message.view().data())) << vmFlagsAt(message.view().data());
    message.reserve(std::size_t{8} << 20);  // grown by mremap: still advised
    EXPECT_TRUE(dontDump(message.view().data())) << vmFlagsAt(message.view().data());

    platform::crypto::SecretBytes keyringOctets(std::size_t{1} << 20);
    EXPECT_TRUE(dontDump(keyringOctets.view().data()));
}

}  // namespace
