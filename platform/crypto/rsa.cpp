// OpenSSL's RSA object API: the private-key operation alone, without the provider machinery
// (fetching a key manager, instantiating OpenSSL's own random generator) that the EVP route
// starts up on first use and that costs a mail filter's one-message run more than the
// operation itself.
#include "platform/crypto/rsa.h"

#include "platform/core/failure.h"
#include "platform/crypto/c_handle.h"
#include "platform/crypto/libcrypto.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

void freeBignum(BIGNUM* bn) noexcept {
    loadedLibCrypto().BN_clear_free(bn);
}

void freeBnContext(BN_CTX* ctx) noexcept {
    loadedLibCrypto().BN_CTX_free(ctx);
}

void freeRsa(RSA* rsa) noexcept {
    loadedLibCrypto().RSA_free(rsa);
}

using Bignum = CHandle<BIGNUM*, freeBignum>;
using BnContext = CHandle<BN_CTX*, freeBnContext>;
using RsaHandle = CHandle<RSA*, freeRsa>;

// The blinding factors of the private-key operation come from libgcrypt's generator, the
// process's one random source (the system's non-blocking device).
int randomBytes(unsigned char* out, int count) {
    if (count > 0) {
        gcry_randomize(out, static_cast<std::size_t>(count), GCRY_STRONG_RANDOM);
    }
    return 1;
}

int randomStatus() {
    return 1;
}

const RAND_METHOD kRandom = {nullptr, randomBytes, nullptr, nullptr, randomBytes, randomStatus};

// OpenSSL's secure heap, from which BN_secure_new draws the private values: without it they
// are ordinary heap. OpenSSL keeps its pages out of core dumps and locks them where
// RLIMIT_MEMLOCK allows. 1 MiB holds the values of a few hundred RSA-4096 keys, which a
// wildcard trial keeps unlocked at once.
constexpr std::size_t kSecureHeapSize = std::size_t{1} << 20;
constexpr int kSecureHeapMinimum = 16;

// Once, before any other use of libcrypto: the library loaded, no configuration file
// (nothing on the system may change how the filter decrypts), no error texts until one is
// needed, the secure heap, and the random source above.
const LibCrypto& startOpenSsl() {
    const LibCrypto& ssl = libCrypto();
    static const bool started = [&ssl] {
        ssl.OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                                nullptr);
        // A refusal (no memory to map) leaves the ordinary heap, as before.
        ssl.CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinimum);
        return ssl.RAND_set_rand_method(&kRandom) == 1;
    }();
    if (!started) {
        fail(FailureKind::OpenPgp, "cannot start libcrypto's RSA");
    }
    return ssl;
}

// OpenSSL keeps a per-thread error queue; what a refused operation leaves there must not
// surface in a later, unrelated call.
std::string takeError() {
    const LibCrypto& ssl = loadedLibCrypto();
    unsigned long code = ssl.ERR_get_error();
    std::string text;
    if (code != 0) {
        // The reason texts are loaded only now: a run that fails nothing never needs them.
        ssl.OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        char buffer[256];
        ssl.ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
    }
    ssl.ERR_clear_error();
    return text;
}

[[noreturn]] void failKey(const char* what) {
    std::string detail = takeError();
    fail(FailureKind::OpenPgp,
         std::string("cannot build the RSA key: ") + what + (detail.empty() ? "" : ": " + detail));
}

Bignum bignum(const LibCrypto& ssl, std::span<const std::uint8_t> value, bool secret) {
    Bignum bn(secret ? ssl.BN_secure_new() : ssl.BN_new());
    if (!bn || ssl.BN_bin2bn(value.data(), static_cast<int>(value.size()), bn.get()) == nullptr) {
        failKey("out of memory");
    }
    return bn;
}

Bignum secretBignum(const LibCrypto& ssl) {
    Bignum bn(ssl.BN_secure_new());
    if (!bn) {
        failKey("out of memory");
    }
    return bn;
}

// d mod (prime - 1), one of the CRT exponents.
Bignum crtExponent(const LibCrypto& ssl, const BIGNUM* d, const BIGNUM* prime, BN_CTX* ctx) {
    Bignum minusOne = secretBignum(ssl);
    Bignum result = secretBignum(ssl);
    if (ssl.BN_copy(minusOne.get(), prime) == nullptr || !ssl.BN_sub_word(minusOne.get(), 1) ||
        ssl.BN_is_zero(minusOne.get()) || ssl.BN_is_negative(minusOne.get()) ||
        !ssl.BN_div(nullptr, result.get(), d, minusOne.get(), ctx)) {
        failKey("invalid prime");
    }
    return result;
}

[[noreturn]] void failSession(const std::string& description) {
    loadedLibCrypto().ERR_clear_error();
    fail(FailureKind::OpenPgp, "exception encrypting session info: " + description);
}

}  // namespace

struct RsaPrivateKey::Key {
    RsaHandle rsa;
};

RsaPrivateKey::RsaPrivateKey(std::span<const std::uint8_t> n,
                             std::span<const std::uint8_t> e,
                             std::span<const std::uint8_t> d,
                             std::span<const std::uint8_t> p,
                             std::span<const std::uint8_t> q,
                             std::span<const std::uint8_t> u)
    : key_(std::make_unique<Key>()) {
    const LibCrypto& ssl = startOpenSsl();
    Bignum bnN = bignum(ssl, n, false);
    Bignum bnE = bignum(ssl, e, false);
    Bignum bnD = bignum(ssl, d, true);
    Bignum bnP = bignum(ssl, p, true);
    Bignum bnQ = bignum(ssl, q, true);
    Bignum bnU = bignum(ssl, u, true);
    if (ssl.BN_is_zero(bnN.get()) || ssl.BN_is_zero(bnE.get()) || ssl.BN_is_zero(bnD.get())) {
        failKey("zero value");
    }
    BnContext ctx(ssl.BN_CTX_secure_new());
    if (!ctx) {
        failKey("out of memory");
    }
    // OpenSSL's coefficient is factor2^-1 mod factor1. With OpenPGP's q as factor1 and its p as
    // factor2 that is p^-1 mod q, which is exactly the stored u.
    Bignum exponent1 = crtExponent(ssl, bnD.get(), bnQ.get(), ctx.get());
    Bignum exponent2 = crtExponent(ssl, bnD.get(), bnP.get(), ctx.get());

    key_->rsa.reset(ssl.RSA_new());
    if (!key_->rsa) {
        failKey("out of memory");
    }
    // Each set0 call takes over its values only when it succeeds.
    RSA* rsa = key_->rsa.get();
    if (ssl.RSA_set0_key(rsa, bnN.get(), bnE.get(), bnD.get()) != 1) {
        failKey("refused");
    }
    bnN.release();
    bnE.release();
    bnD.release();
    if (ssl.RSA_set0_factors(rsa, bnQ.get(), bnP.get()) != 1) {
        failKey("refused");
    }
    bnQ.release();
    bnP.release();
    if (ssl.RSA_set0_crt_params(rsa, exponent1.get(), exponent2.get(), bnU.get()) != 1) {
        failKey("refused");
    }
    exponent1.release();
    exponent2.release();
    bnU.release();
    int bytes = ssl.RSA_size(rsa);
    if (bytes <= 0) {
        failKey("no modulus");
    }
    size_ = static_cast<std::size_t>(bytes);
}

RsaPrivateKey::~RsaPrivateKey() = default;

SecretBytes RsaPrivateKey::decrypt(std::span<const std::uint8_t> ciphertext) const {
    while (!ciphertext.empty() && ciphertext.front() == 0) {
        ciphertext = ciphertext.subspan(1);
    }
    if (ciphertext.size() > size_) {
        failSession("ciphertext longer than the modulus");
    }
    // An MPI drops its leading zero octets; RSADP wants the full modulus length.
    std::vector<std::uint8_t> padded(size_, 0);
    std::copy(ciphertext.begin(), ciphertext.end(), padded.data() + (size_ - ciphertext.size()));

    const LibCrypto& ssl = loadedLibCrypto();
    SecretBytes out(size_);
    int length = ssl.RSA_private_decrypt(static_cast<int>(padded.size()),
                                         padded.data(),
                                         out.data(),
                                         key_->rsa.get(),
                                         RSA_PKCS1_PADDING);
    if (length < 0) {
        // OpenSSL's own reasons would tell a padding failure from others; they stay inside.
        failSession("invalid EME-PKCS1-v1_5 encoding");
    }
    ssl.ERR_clear_error();
    return out.prefix(static_cast<std::size_t>(length));
}

}  // namespace platform::crypto
