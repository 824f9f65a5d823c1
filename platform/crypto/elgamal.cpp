#include "platform/crypto/elgamal.h"

#include "platform/core/failure.h"
#include "platform/crypto/gcry_mpi.h"
#include "platform/crypto/library.h"

#include <cstring>
#include <string>
#include <utility>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

[[noreturn]] void failGcry(const std::string& what, gcry_error_t err) {
    fail(FailureKind::OpenPgp, what + ": " + gcry_strerror(err));
}

}  // namespace

struct ElgamalPrivateKey::Key {
    Sexp sexp;
};

ElgamalPrivateKey::ElgamalPrivateKey(std::span<const std::uint8_t> p,
                                     std::span<const std::uint8_t> g,
                                     std::span<const std::uint8_t> y,
                                     std::span<const std::uint8_t> x)
    : key_(std::make_unique<Key>()) {
    initialize();
    Mpi mp, mg, my, mx;
    gcry_error_t err = scanMpi(mp, p, false);
    if (err == 0) {
        err = scanMpi(mg, g, false);
    }
    if (err == 0) {
        err = scanMpi(my, y, false);
    }
    if (err == 0) {
        err = scanMpi(mx, x, true);
    }
    if (err == 0 && gcry_mpi_cmp_ui(mp.get(), 2) <= 0) {
        err = gpg_error(GPG_ERR_BAD_MPI);
    }
    if (err == 0) {
        gcry_sexp_t built = nullptr;
        err = gcry_sexp_build(&built,
                              nullptr,
                              "(private-key (elg (p %m) (g %m) (y %m) (x %m)))",
                              mp.get(),
                              mg.get(),
                              my.get(),
                              mx.get());
        key_->sexp.reset(built);
    }
    if (err != 0) {
        failGcry("cannot build the ElGamal key", err);
    }
}

ElgamalPrivateKey::~ElgamalPrivateKey() = default;

SecretBytes ElgamalPrivateKey::decrypt(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b) const {
    Mpi ma, mb;
    gcry_error_t err = scanMpi(ma, a, false);
    if (err == 0) {
        err = scanMpi(mb, b, false);
    }
    Sexp data, plain;
    gcry_sexp_t built = nullptr;
    if (err == 0) {
        // With the pkcs1 flag libgcrypt decodes EME-PKCS1-v1_5 itself, after restoring the
        // leading zero octet that the MPI arithmetic drops.
        err = gcry_sexp_build(
            &built, nullptr, "(enc-val (flags pkcs1) (elg (a %m) (b %m)))", ma.get(), mb.get());
        data.reset(std::exchange(built, nullptr));
    }
    if (err == 0) {
        err = gcry_pk_decrypt(&built, data.get(), key_->sexp.get());
        plain.reset(built);
    }
    if (err != 0) {
        if (gcry_err_code(err) == GPG_ERR_ENCODING_PROBLEM) {
            fail(FailureKind::OpenPgp,
                 "exception encrypting session info: invalid EME-PKCS1-v1_5 encoding");
        }
        failGcry("exception encrypting session info", err);
    }
    Sexp value(gcry_sexp_find_token(plain.get(), "value", 0));
    std::size_t length = 0;
    const char* octets = value ? gcry_sexp_nth_data(value.get(), 1, &length) : nullptr;
    if (octets == nullptr) {
        fail(FailureKind::OpenPgp, "exception encrypting session info: no decrypted value");
    }
    SecretBytes out(std::span(reinterpret_cast<const std::uint8_t*>(octets), length));
    // The S-expressions are ordinary memory; wipe the copies of the session data they hold.
    explicit_bzero(const_cast<char*>(octets), length);
    std::size_t plainLength = 0;
    if (const char* whole = gcry_sexp_nth_data(plain.get(), 1, &plainLength); whole != nullptr) {
        explicit_bzero(const_cast<char*>(whole), plainLength);
    }
    return out;
}

}  // namespace platform::crypto
