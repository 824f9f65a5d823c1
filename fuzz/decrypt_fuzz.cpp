// The whole of Decryptor::decrypt on a fuzzed message, with a fixed secret keyring: the test
// fixtures' and the producers' keyrings that load, joined into one file under a temporary HOME.
#include "fuzz/decryptor_access.h"
#include "fuzz/fuzz_support.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/keyring.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::unique_ptr<Decryptor> decryptor;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool loads(const std::string& keyring) {
    try {
        platform::io::MemoryInput in(keyring);
        platform::openpgp::SecretKeyRingCollection::read(in);
        return true;
    } catch (const platform::Failure&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The whole of decrypt runs the payload loop without the access's cap: the filter's own
    // plaintext ceiling, set as low as the capped targets', bounds it instead.
    ::setenv("MAILUNSEAL_MAX_PLAINTEXT", "64M", 1);
    DecryptorFuzzAccess::startUp();

    // The producers' keyrings bring the elliptic-curve and version 6 keys, so that fuzzed
    // entries reach ECDH, X25519 and X448 recovery too.
    std::string joined;
    for (const char* folder : {"tests/data/keyrings", "tests/data/producers/keyrings"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(MAILUNSEAL_SOURCE_DIR) / folder)) {
            if (entry.path().extension() == ".gpg") {
                std::string keyring = readFile(entry.path());
                if (!keyring.empty() && loads(joined + keyring)) {
                    joined += keyring;
                }
            }
        }
    }
    char pattern[] = "/tmp/decrypt-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    fs::path home(pattern);
    fs::create_directories(home / ".gnupg");
    std::ofstream(home / ".gnupg/secring.gpg", std::ios::binary) << joined;
    ::setenv("HOME", pattern, 1);
    decryptor = std::make_unique<Decryptor>();
    decryptor->loadKeyring();
    fs::remove_all(home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::guarded([&] {
        platform::io::MemoryInput in(fuzz::Octets(data, size));
        if (std::unique_ptr<Decryptor::DecryptedMessage> result = decryptor->decrypt(in)) {
            fuzz::writeResult(*result);
        }
    });
    return 0;
}
