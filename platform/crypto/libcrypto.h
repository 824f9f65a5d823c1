// OpenSSL's libcrypto, loaded when the first RSA private-key operation needs it: loading and
// relocating it costs a run about half a millisecond, and only RSA keys use it, so a message
// to a Curve25519 key and a declined message never pay for it. The library is the system's
// (its versioned soname), so its security updates reach the filter without a rebuild.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED

#include <string>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace platform::crypto {

// The soname loaded, the one OpenSSL 3's headers are built against.
inline constexpr const char* kLibCryptoSoname = "libcrypto.so.3";

// The functions of libcrypto the filter calls, each looked up under OpenSSL 3's symbol
// version and typed as the headers declare it.
struct LibCrypto {
#define MAILUNSEAL_LIBCRYPTO_FUNCTIONS(X) \
    X(OpenSSL_version)                    \
    X(OPENSSL_init_crypto)                \
    X(CRYPTO_secure_malloc_init)          \
    X(RAND_set_rand_method)               \
    X(ERR_get_error)                      \
    X(ERR_error_string_n)                 \
    X(ERR_clear_error)                    \
    X(BN_new)                             \
    X(BN_secure_new)                      \
    X(BN_clear_free)                      \
    X(BN_bin2bn)                          \
    X(BN_copy)                            \
    X(BN_sub_word)                        \
    X(BN_is_zero)                         \
    X(BN_is_negative)                     \
    X(BN_div)                             \
    X(BN_CTX_secure_new)                  \
    X(BN_CTX_free)                        \
    X(RSA_new)                            \
    X(RSA_free)                           \
    X(RSA_set0_key)                       \
    X(RSA_set0_factors)                   \
    X(RSA_set0_crt_params)                \
    X(RSA_size)                           \
    X(RSA_private_decrypt)
#define MAILUNSEAL_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    MAILUNSEAL_LIBCRYPTO_FUNCTIONS(MAILUNSEAL_LIBCRYPTO_MEMBER)
#undef MAILUNSEAL_LIBCRYPTO_MEMBER
};

// The library, loaded on the first call and kept for the process's life. Throws an OpenPGP
// failure "cannot load libcrypto: " + the loader's reason when the library or one of its
// functions is missing; every later call throws the same.
const LibCrypto& libCrypto();

// Loads it like libCrypto(); returns null and sets `reason` instead of throwing.
const LibCrypto* tryLibCrypto(std::string& reason);

// The library that libCrypto() has loaded, for the release functions of its objects (which
// exist only once it has); never loads it.
const LibCrypto& loadedLibCrypto() noexcept;

}  // namespace platform::crypto
