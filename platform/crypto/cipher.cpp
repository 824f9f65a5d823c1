#include "platform/crypto/cipher.h"

#include "platform/crypto/library.h"
#include "platform/crypto/secret_bytes.h"
#include "platform/failure.h"

#include <string>

#include <gcrypt.h>

namespace platform::crypto {

struct CfbCipher::Handle {
    gcry_cipher_hd_t hd = nullptr;

    ~Handle() { gcry_cipher_close(hd); }
};

namespace {

// libgcrypt's algorithm for an OpenPGP ID and key length; 0 when the ID is not supported.
// libgcrypt's own numbering differs (its 6 is not DES), so every ID is mapped explicitly.
int gcryAlgorithm(std::uint8_t algorithm, std::size_t keyLength) {
    switch (algorithm) {
        case 2:
            return GCRY_CIPHER_3DES;
        case 3:
            return GCRY_CIPHER_CAST5;
        case 4:
            return GCRY_CIPHER_BLOWFISH;
        case 6:
            return GCRY_CIPHER_DES;
        case 7:
        case 8:
        case 9:
            // The key that arrives decides, not the ID; other lengths go to AES-128 and are
            // rejected by its key schedule.
            if (keyLength == 24) {
                return GCRY_CIPHER_AES192;
            }
            if (keyLength == 32) {
                return GCRY_CIPHER_AES256;
            }
            return GCRY_CIPHER_AES128;
        case 10:
            return GCRY_CIPHER_TWOFISH;
        default:
            return 0;
    }
}

[[noreturn]] void failGcry(const char* what, gcry_error_t err) {
    fail(FailureKind::OpenPgp, std::string(what) + ": " + gcry_strerror(err));
}

}  // namespace

std::size_t cipherBlockSize(std::uint8_t algorithm) {
    switch (algorithm) {
        case 2:
        case 3:
        case 4:
        case 6:
            return 8;
        case 7:
        case 8:
        case 9:
        case 10:
            return 16;
        default:
            return 0;
    }
}

CfbCipher::CfbCipher(std::uint8_t algorithm, std::span<const std::uint8_t> key, bool resync)
    : handle_(std::make_unique<Handle>()), blockSize_(cipherBlockSize(algorithm)) {
    initialize();
    int algo = gcryAlgorithm(algorithm, key.size());
    if (algo == 0) {
        fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    gcry_error_t err =
        gcry_cipher_open(&handle_->hd,
                         algo,
                         GCRY_CIPHER_MODE_CFB,
                         GCRY_CIPHER_SECURE | (resync ? GCRY_CIPHER_ENABLE_SYNC : 0));
    if (err != 0) {
        failGcry("cannot open cipher", err);
    }
    // OpenPGP knows no weak keys; a weak DES key still decrypts what its sender encrypted.
    gcry_cipher_ctl(handle_->hd, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
    if (algorithm == 2 && key.size() == 16) {
        // Two-key TripleDES: K1 K2 K1.
        SecretBytes full(24);
        std::memcpy(full.data(), key.data(), 16);
        std::memcpy(full.data() + 16, key.data(), 8);
        err = gcry_cipher_setkey(handle_->hd, full.data(), full.size());
    } else {
        err = gcry_cipher_setkey(handle_->hd, key.data(), key.size());
    }
    if (err != 0 && gcry_err_code(err) != GPG_ERR_WEAK_KEY) {
        failGcry("cannot set the cipher key", err);
    }
}

CfbCipher::~CfbCipher() = default;

void CfbCipher::setIv(std::span<const std::uint8_t> iv) {
    if (iv.size() != blockSize_) {
        fail(FailureKind::OpenPgp,
             "initial vector of " + std::to_string(iv.size()) + " octets for a block of " +
                 std::to_string(blockSize_));
    }
    gcry_error_t err = gcry_cipher_setiv(handle_->hd, iv.data(), iv.size());
    if (err != 0) {
        failGcry("cannot set the initial vector", err);
    }
}

void CfbCipher::decrypt(std::span<std::uint8_t> data) {
    gcry_error_t err = gcry_cipher_decrypt(handle_->hd, data.data(), data.size(), nullptr, 0);
    if (err != 0) {
        failGcry("decryption failed", err);
    }
}

void CfbCipher::encrypt(std::span<std::uint8_t> data) {
    gcry_error_t err = gcry_cipher_encrypt(handle_->hd, data.data(), data.size(), nullptr, 0);
    if (err != 0) {
        failGcry("encryption failed", err);
    }
}

void CfbCipher::sync() {
    gcry_cipher_sync(handle_->hd);
}

}  // namespace platform::crypto
