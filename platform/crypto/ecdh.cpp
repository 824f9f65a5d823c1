#include "platform/crypto/ecdh.h"

#include "platform/core/failure.h"
#include "platform/crypto/gcry_mpi.h"
#include "platform/crypto/library.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

struct WeierstrassCurve {
    const char* name;  // libgcrypt's
    std::size_t fieldLength;
};

WeierstrassCurve weierstrassCurve(wire::Curve curve) {
    switch (curve) {
        case wire::Curve::NistP256:
            return {"NIST P-256", 32};
        case wire::Curve::NistP384:
            return {"NIST P-384", 48};
        case wire::Curve::NistP521:
            return {"NIST P-521", 66};
        case wire::Curve::BrainpoolP256r1:
            return {"brainpoolP256r1", 32};
        case wire::Curve::BrainpoolP384r1:
            return {"brainpoolP384r1", 48};
        case wire::Curve::BrainpoolP512r1:
            return {"brainpoolP512r1", 64};
        default:
            return {nullptr, 0};
    }
}

[[noreturn]] void failNotOnCurve() {
    fail(FailureKind::OpenPgp, "ephemeral point not on the curve");
}

}  // namespace

SecretBytes weierstrassSharedSecret(wire::Curve curve,
                                    std::span<const std::uint8_t> secret,
                                    std::span<const std::uint8_t> point) {
    initialize();
    WeierstrassCurve named = weierstrassCurve(curve);
    if (named.name == nullptr) {
        fail(FailureKind::OpenPgp,
             "cannot recover the ECDH shared secret: not a Weierstrass curve");
    }
    if (point.size() != 1 + 2 * named.fieldLength || point[0] != 0x04) {
        failNotOnCurve();
    }
    Mpi d;
    gcry_error_t err = scanMpi(d, secret, true);
    if (gcry_err_code(err) == GPG_ERR_ENOMEM) {
        throw std::bad_alloc();
    }
    gcry_sexp_t built = nullptr;
    if (err == 0) {
        err = gcry_sexp_build(
            &built, nullptr, "(private-key (ecc (curve %s) (d %m)))", named.name, d.get());
    }
    Sexp key(built);
    built = nullptr;
    if (err == 0) {
        err = gcry_sexp_build(&built,
                              nullptr,
                              "(enc-val (ecdh (e %b)))",
                              static_cast<int>(point.size()),
                              point.data());
    }
    Sexp data(built);
    gcry_sexp_t decrypted = nullptr;
    if (err == 0) {
        err = gcry_pk_decrypt(&decrypted, data.get(), key.get());
    }
    Sexp result(decrypted);
    if (gcry_err_code(err) == GPG_ERR_INV_DATA) {
        failNotOnCurve();
    }
    if (err != 0) {
        fail(FailureKind::OpenPgp,
             std::string("cannot recover the ECDH shared secret: ") + gcry_strerror(err));
    }
    // The result is (value 04 x y) in ordinary memory. The point is read where it stands, not
    // through gcry_sexp_find_token, whose copy would leave this one unwiped.
    std::size_t nameLength = 0;
    const char* name = gcry_sexp_nth_data(result.get(), 0, &nameLength);
    std::size_t length = 0;
    const char* octets = nullptr;
    if (name != nullptr && std::string_view(name, nameLength) == "value") {
        octets = gcry_sexp_nth_data(result.get(), 1, &length);
    }
    if (octets == nullptr || length != 1 + 2 * named.fieldLength) {
        fail(FailureKind::OpenPgp, "cannot recover the ECDH shared secret: no shared point");
    }
    // The KDF takes x.
    SecretBytes shared(
        std::span(reinterpret_cast<const std::uint8_t*>(octets) + 1, named.fieldLength));
    explicit_bzero(const_cast<char*>(octets), length);
    return shared;
}

std::size_t montgomeryLength(Montgomery curve) {
    return curve == Montgomery::X25519 ? 32 : 56;
}

SecretBytes montgomerySharedSecret(Montgomery curve,
                                   std::span<const std::uint8_t> secret,
                                   std::span<const std::uint8_t> point) {
    initialize();
    std::size_t length = montgomeryLength(curve);
    if (point.size() != length) {
        fail(FailureKind::OpenPgp, "malformed ephemeral point");
    }
    if (secret.size() != length) {
        fail(FailureKind::OpenPgp, "cannot recover the ECDH shared secret: malformed secret key");
    }
    SecretBytes shared(length);
    gcry_error_t err =
        gcry_ecc_mul_point(curve == Montgomery::X25519 ? GCRY_ECC_CURVE25519 : GCRY_ECC_CURVE448,
                           shared.data(),
                           secret.data(),
                           point.data());
    if (err != 0) {
        fail(FailureKind::OpenPgp,
             std::string("cannot recover the ECDH shared secret: ") + gcry_strerror(err));
    }
    // RFC 7748 §6.1: a point of small order gives the all-zero secret, known to anyone.
    if (std::all_of(shared.view().begin(), shared.view().end(), [](std::uint8_t octet) {
            return octet == 0;
        })) {
        fail(FailureKind::OpenPgp, "ephemeral point of small order");
    }
    return shared;
}

}  // namespace platform::crypto
