#include "platform/crypto/libcrypto.h"

#include "platform/core/failure.h"

#include <dlfcn.h>

namespace platform::crypto {

namespace {

// OpenSSL 3 versions every exported symbol; asking for this version finds the function with
// the ABI the headers describe, or nothing.
constexpr const char* kSymbolVersion = "OPENSSL_3.0.0";

struct Loaded {
    LibCrypto functions;
    bool ok = false;
    std::string reason;
};

template <class Function>
bool lookUp(void* library, const char* name, Function& function, std::string& reason) {
    void* symbol = ::dlvsym(library, name, kSymbolVersion);
    if (symbol == nullptr) {
        reason = std::string(kLibCryptoSoname) + " has no " + name + " of " + kSymbolVersion;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded load() {
    Loaded loaded;
    // RTLD_NOW: a library that lacks a function it needs fails here, not in the middle of a
    // decryption; RTLD_LOCAL: its symbols serve no other library of the process.
    void* library = ::dlopen(kLibCryptoSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = ::dlerror();
        loaded.reason = error != nullptr ? error : kLibCryptoSoname;
        return loaded;
    }
    LibCrypto& f = loaded.functions;
#define MAILUNSEAL_LIBCRYPTO_LOOKUP(name)                 \
    if (!lookUp(library, #name, f.name, loaded.reason)) { \
        return loaded;                                    \
    }
    MAILUNSEAL_LIBCRYPTO_FUNCTIONS(MAILUNSEAL_LIBCRYPTO_LOOKUP)
#undef MAILUNSEAL_LIBCRYPTO_LOOKUP
    // The library stays loaded for the process's life: the key objects and the random method
    // installed in it live as long.
    loaded.ok = true;
    return loaded;
}

const Loaded& loadedOnce() {
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace

const LibCrypto* tryLibCrypto(std::string& reason) {
    const Loaded& loaded = loadedOnce();
    if (!loaded.ok) {
        reason = loaded.reason;
        return nullptr;
    }
    return &loaded.functions;
}

const LibCrypto& loadedLibCrypto() noexcept {
    return loadedOnce().functions;
}

const LibCrypto& libCrypto() {
    std::string reason;
    const LibCrypto* library = tryLibCrypto(reason);
    if (library == nullptr) {
        fail(FailureKind::OpenPgp, "cannot load libcrypto: " + reason);
    }
    return *library;
}

}  // namespace platform::crypto
