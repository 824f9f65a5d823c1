#include "platform/crypto/elgamal.h"

#include "platform/crypto/library.h"
#include "platform/failure.h"

#include <cstring>
#include <string>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

struct Mpi {
    gcry_mpi_t value = nullptr;
    Mpi() = default;
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;

    ~Mpi() { gcry_mpi_release(value); }
};

struct Sexp {
    gcry_sexp_t value = nullptr;
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;

    ~Sexp() { gcry_sexp_release(value); }
};

// libgcrypt makes a secure MPI when the octets it scans live in secure memory.
gcry_error_t scan(Mpi& out, std::span<const std::uint8_t> value, bool secret) {
    if (!secret) {
        return gcry_mpi_scan(&out.value, GCRYMPI_FMT_USG, value.data(), value.size(), nullptr);
    }
    std::size_t size = value.empty() ? 1 : value.size();
    auto* buffer = static_cast<std::uint8_t*>(gcry_malloc_secure(size));
    if (buffer == nullptr) {
        return gpg_error(GPG_ERR_ENOMEM);
    }
    std::memset(buffer, 0, size);
    if (!value.empty()) {
        std::memcpy(buffer, value.data(), value.size());
    }
    gcry_error_t err = gcry_mpi_scan(&out.value, GCRYMPI_FMT_USG, buffer, value.size(), nullptr);
    explicit_bzero(buffer, size);
    gcry_free(buffer);
    return err;
}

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
    gcry_error_t err = scan(mp, p, false);
    if (err == 0) {
        err = scan(mg, g, false);
    }
    if (err == 0) {
        err = scan(my, y, false);
    }
    if (err == 0) {
        err = scan(mx, x, true);
    }
    if (err == 0 && gcry_mpi_cmp_ui(mp.value, 2) <= 0) {
        err = gpg_error(GPG_ERR_BAD_MPI);
    }
    if (err == 0) {
        err = gcry_sexp_build(&key_->sexp.value,
                              nullptr,
                              "(private-key (elg (p %m) (g %m) (y %m) (x %m)))",
                              mp.value,
                              mg.value,
                              my.value,
                              mx.value);
    }
    if (err != 0) {
        failGcry("cannot build the ElGamal key", err);
    }
}

ElgamalPrivateKey::~ElgamalPrivateKey() = default;

SecretBytes ElgamalPrivateKey::decrypt(std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b) const {
    Mpi ma, mb;
    gcry_error_t err = scan(ma, a, false);
    if (err == 0) {
        err = scan(mb, b, false);
    }
    Sexp data, plain;
    if (err == 0) {
        // With the pkcs1 flag libgcrypt decodes EME-PKCS1-v1_5 itself, after restoring the
        // leading zero octet that the MPI arithmetic drops.
        err = gcry_sexp_build(&data.value,
                              nullptr,
                              "(enc-val (flags pkcs1) (elg (a %m) (b %m)))",
                              ma.value,
                              mb.value);
    }
    if (err == 0) {
        err = gcry_pk_decrypt(&plain.value, data.value, key_->sexp.value);
    }
    if (err != 0) {
        if (gcry_err_code(err) == GPG_ERR_ENCODING_PROBLEM) {
            fail(FailureKind::OpenPgp,
                 "exception encrypting session info: invalid EME-PKCS1-v1_5 encoding");
        }
        failGcry("exception encrypting session info", err);
    }
    Sexp value;
    value.value = gcry_sexp_find_token(plain.value, "value", 0);
    std::size_t length = 0;
    const char* octets = value.value ? gcry_sexp_nth_data(value.value, 1, &length) : nullptr;
    if (octets == nullptr) {
        fail(FailureKind::OpenPgp, "exception encrypting session info: no decrypted value");
    }
    SecretBytes out(std::span(reinterpret_cast<const std::uint8_t*>(octets), length));
    // The S-expressions are ordinary memory; wipe the copies of the session data they hold.
    explicit_bzero(const_cast<char*>(octets), length);
    std::size_t plainLength = 0;
    if (const char* whole = gcry_sexp_nth_data(plain.value, 1, &plainLength); whole != nullptr) {
        explicit_bzero(const_cast<char*>(whole), plainLength);
    }
    return out;
}

}  // namespace platform::crypto
