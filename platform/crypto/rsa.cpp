#include "platform/crypto/rsa.h"

#include "platform/failure.h"

#include <algorithm>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace platform::crypto {

namespace {

template <auto F>
struct Releaser {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using Bignum = std::unique_ptr<BIGNUM, Releaser<BN_clear_free>>;
using BnContext = std::unique_ptr<BN_CTX, Releaser<BN_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Releaser<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Releaser<OSSL_PARAM_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Releaser<EVP_PKEY_CTX_free>>;

// OpenSSL keeps a per-thread error queue; what a refused operation leaves there must not
// surface in a later, unrelated call.
std::string takeError() {
    unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
    }
    ERR_clear_error();
    return text;
}

[[noreturn]] void failKey(const char* what) {
    std::string detail = takeError();
    fail(FailureKind::OpenPgp,
         std::string("cannot build the RSA key: ") + what + (detail.empty() ? "" : ": " + detail));
}

Bignum bignum(std::span<const std::uint8_t> value, bool secret) {
    Bignum bn(secret ? BN_secure_new() : BN_new());
    if (!bn || BN_bin2bn(value.data(), static_cast<int>(value.size()), bn.get()) == nullptr) {
        failKey("out of memory");
    }
    return bn;
}

Bignum secretBignum() {
    Bignum bn(BN_secure_new());
    if (!bn) {
        failKey("out of memory");
    }
    return bn;
}

// d mod (prime - 1), one of the CRT exponents.
Bignum crtExponent(const BIGNUM* d, const BIGNUM* prime, BN_CTX* ctx) {
    Bignum minusOne = secretBignum();
    Bignum result = secretBignum();
    if (BN_copy(minusOne.get(), prime) == nullptr || !BN_sub_word(minusOne.get(), 1) ||
        BN_is_zero(minusOne.get()) || BN_is_negative(minusOne.get()) ||
        !BN_mod(result.get(), d, minusOne.get(), ctx)) {
        failKey("invalid prime");
    }
    return result;
}

[[noreturn]] void failSession(const std::string& description) {
    ERR_clear_error();
    fail(FailureKind::OpenPgp, "exception encrypting session info: " + description);
}

}  // namespace

struct RsaPrivateKey::Key {
    EVP_PKEY* pkey = nullptr;

    ~Key() { EVP_PKEY_free(pkey); }
};

RsaPrivateKey::RsaPrivateKey(std::span<const std::uint8_t> n,
                             std::span<const std::uint8_t> e,
                             std::span<const std::uint8_t> d,
                             std::span<const std::uint8_t> p,
                             std::span<const std::uint8_t> q,
                             std::span<const std::uint8_t> u)
    : key_(std::make_unique<Key>()) {
    Bignum bnN = bignum(n, false);
    Bignum bnE = bignum(e, false);
    Bignum bnD = bignum(d, true);
    Bignum bnP = bignum(p, true);
    Bignum bnQ = bignum(q, true);
    Bignum bnU = bignum(u, true);
    if (BN_is_zero(bnN.get()) || BN_is_zero(bnE.get()) || BN_is_zero(bnD.get())) {
        failKey("zero value");
    }
    BnContext ctx(BN_CTX_secure_new());
    if (!ctx) {
        failKey("out of memory");
    }
    // OpenSSL's coefficient is factor2^-1 mod factor1. With OpenPGP's q as factor1 and its p as
    // factor2 that is p^-1 mod q, which is exactly the stored u.
    Bignum exponent1 = crtExponent(bnD.get(), bnQ.get(), ctx.get());
    Bignum exponent2 = crtExponent(bnD.get(), bnP.get(), ctx.get());

    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, bnD.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, bnQ.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, bnP.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, exponent1.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, exponent2.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, bnU.get())) {
        failKey("parameters");
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyContext ctxFromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctxFromData || EVP_PKEY_fromdata_init(ctxFromData.get()) <= 0 ||
        EVP_PKEY_fromdata(ctxFromData.get(), &key_->pkey, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
        failKey("refused");
    }
    int bytes = EVP_PKEY_get_size(key_->pkey);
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
    std::copy(ciphertext.begin(), ciphertext.end(), padded.end() - ciphertext.size());

    PkeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        failSession("cannot start the RSA operation");
    }
    SecretBytes out(size_);
    std::size_t length = out.size();
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, padded.data(), padded.size()) <= 0) {
        // OpenSSL's own reasons would tell a padding failure from others; they stay inside.
        failSession("invalid EME-PKCS1-v1_5 encoding");
    }
    ERR_clear_error();
    return out.prefix(length);
}

}  // namespace platform::crypto
