#include "platform/crypto/aead_cipher.h"

#include "platform/core/failure.h"
#include "platform/crypto/cipher.h"
#include "platform/crypto/cipher_algorithm.h"
#include "platform/crypto/library.h"

#include <string>

#include <gcrypt.h>

namespace platform::crypto {

struct AeadCipher::Handle {
    gcry_cipher_hd_t hd = nullptr;

    ~Handle() { gcry_cipher_close(hd); }
};

namespace {

int gcryMode(AeadAlgorithm mode) {
    switch (mode) {
        case AeadAlgorithm::Eax:
            return GCRY_CIPHER_MODE_EAX;
        case AeadAlgorithm::Ocb:
            return GCRY_CIPHER_MODE_OCB;
        case AeadAlgorithm::Gcm:
            return GCRY_CIPHER_MODE_GCM;
    }
    return 0;
}

[[noreturn]] void failGcry(const char* what, gcry_error_t err) {
    fail(FailureKind::OpenPgp, std::string(what) + ": " + gcry_strerror(err));
}

void check(const char* what, gcry_error_t err) {
    if (err != 0) {
        failGcry(what, err);
    }
}

}  // namespace

std::size_t AeadCipher::nonceSize(AeadAlgorithm mode) {
    switch (mode) {
        case AeadAlgorithm::Eax:
            return 16;
        case AeadAlgorithm::Ocb:
            return 15;
        case AeadAlgorithm::Gcm:
            return 12;
    }
    return 0;
}

AeadCipher::AeadCipher(SymmetricAlgorithm algorithm,
                       AeadAlgorithm mode,
                       std::span<const std::uint8_t> key)
    : handle_(std::make_unique<Handle>()) {
    initialize();
    int algo = gcryCipherAlgorithm(algorithm, key.size());
    if (algo == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    if (cipherBlockSize(algorithm) != kBlockSize) {
        fail(FailureKind::OpenPgp,
             "unsupported AEAD cipher: " + std::to_string(wire::wireOctet(algorithm)));
    }
    if (nonceSize(mode) == 0) {
        fail(FailureKind::OpenPgp,
             "unsupported AEAD algorithm: " + std::to_string(wire::wireOctet(mode)));
    }
    check("cannot open cipher",
          gcry_cipher_open(&handle_->hd, algo, gcryMode(mode), GCRY_CIPHER_SECURE));
    check("cannot set the cipher key", gcry_cipher_setkey(handle_->hd, key.data(), key.size()));
    if (mode == AeadAlgorithm::Ocb) {
        // OCB's nonce encoding holds the tag length, so it is set before any nonce.
        int tagLength = static_cast<int>(kTagSize);
        check("cannot set the tag length",
              gcry_cipher_ctl(handle_->hd, GCRYCTL_SET_TAGLEN, &tagLength, sizeof tagLength));
    }
}

AeadCipher::~AeadCipher() = default;

void AeadCipher::start(std::span<const std::uint8_t> nonce,
                       std::span<const std::uint8_t> associatedData) {
    gcry_cipher_hd_t hd = handle_->hd;
    // A new nonce starts a new message in every mode; the key schedule stays.
    check("cannot set the nonce", gcry_cipher_setiv(hd, nonce.data(), nonce.size()));
    check("cannot add associated data",
          gcry_cipher_authenticate(hd, associatedData.data(), associatedData.size()));
}

void AeadCipher::decrypt(std::span<std::uint8_t> data) {
    check("decryption failed",
          gcry_cipher_decrypt(handle_->hd, data.data(), data.size(), nullptr, 0));
}

bool AeadCipher::finish(std::span<std::uint8_t> data, std::span<const std::uint8_t> tag) {
    gcry_cipher_hd_t hd = handle_->hd;
    // OCB must be told before the last part that it is the last (libgcrypt's manual); the
    // other modes take the mark as well.
    check("cannot finish decryption", gcry_cipher_final(hd));
    check("decryption failed", gcry_cipher_decrypt(hd, data.data(), data.size(), nullptr, 0));
    gcry_error_t err = gcry_cipher_checktag(hd, tag.data(), tag.size());
    if (gcry_err_code(err) == GPG_ERR_CHECKSUM) {
        return false;
    }
    check("cannot check the tag", err);
    return true;
}

}  // namespace platform::crypto
