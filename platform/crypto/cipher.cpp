#include "platform/crypto/cipher.h"

#include "platform/core/failure.h"
#include "platform/crypto/cipher_algorithm.h"
#include "platform/crypto/library.h"
#include "platform/crypto/secret_bytes.h"

#include <string>

#include <gcrypt.h>

namespace platform::crypto {

struct CfbCipher::Handle {
    gcry_cipher_hd_t hd = nullptr;

    ~Handle() { gcry_cipher_close(hd); }
};

namespace {

// The key that arrives decides the variant, not the ID; other lengths go to the 128-bit
// variant and are rejected by its key schedule.
int byKeyLength(std::size_t keyLength, int bits128, int bits192, int bits256) {
    if (keyLength == 24) {
        return bits192;
    }
    if (keyLength == 32) {
        return bits256;
    }
    return bits128;
}

[[noreturn]] void failGcry(const char* what, gcry_error_t err) {
    fail(FailureKind::OpenPgp, std::string(what) + ": " + gcry_strerror(err));
}

}  // namespace

int gcryCipherAlgorithm(SymmetricAlgorithm algorithm, std::size_t keyLength) {
    switch (algorithm) {
        case SymmetricAlgorithm::Idea:
            return GCRY_CIPHER_IDEA;
        case SymmetricAlgorithm::TripleDes:
            return GCRY_CIPHER_3DES;
        case SymmetricAlgorithm::Cast5:
            return GCRY_CIPHER_CAST5;
        case SymmetricAlgorithm::Blowfish:
            return GCRY_CIPHER_BLOWFISH;
        case SymmetricAlgorithm::Des:
            return GCRY_CIPHER_DES;
        case SymmetricAlgorithm::Aes128:
        case SymmetricAlgorithm::Aes192:
        case SymmetricAlgorithm::Aes256:
            return byKeyLength(
                keyLength, GCRY_CIPHER_AES128, GCRY_CIPHER_AES192, GCRY_CIPHER_AES256);
        case SymmetricAlgorithm::Twofish:
            return GCRY_CIPHER_TWOFISH;
        case SymmetricAlgorithm::Camellia128:
        case SymmetricAlgorithm::Camellia192:
        case SymmetricAlgorithm::Camellia256:
            return byKeyLength(keyLength,
                               GCRY_CIPHER_CAMELLIA128,
                               GCRY_CIPHER_CAMELLIA192,
                               GCRY_CIPHER_CAMELLIA256);
        default:
            return 0;
    }
}

std::size_t cipherBlockSize(SymmetricAlgorithm algorithm) {
    switch (algorithm) {
        case SymmetricAlgorithm::Idea:
        case SymmetricAlgorithm::TripleDes:
        case SymmetricAlgorithm::Cast5:
        case SymmetricAlgorithm::Blowfish:
        case SymmetricAlgorithm::Des:
            return 8;
        case SymmetricAlgorithm::Aes128:
        case SymmetricAlgorithm::Aes192:
        case SymmetricAlgorithm::Aes256:
        case SymmetricAlgorithm::Twofish:
        case SymmetricAlgorithm::Camellia128:
        case SymmetricAlgorithm::Camellia192:
        case SymmetricAlgorithm::Camellia256:
            return 16;
        default:
            return 0;
    }
}

std::size_t cipherKeySize(SymmetricAlgorithm algorithm) {
    switch (algorithm) {
        case SymmetricAlgorithm::Des:
            return 8;
        case SymmetricAlgorithm::Idea:
        case SymmetricAlgorithm::Cast5:
        case SymmetricAlgorithm::Blowfish:
        case SymmetricAlgorithm::Aes128:
        case SymmetricAlgorithm::Camellia128:
            return 16;
        case SymmetricAlgorithm::TripleDes:
        case SymmetricAlgorithm::Aes192:
        case SymmetricAlgorithm::Camellia192:
            return 24;
        case SymmetricAlgorithm::Aes256:
        case SymmetricAlgorithm::Twofish:
        case SymmetricAlgorithm::Camellia256:
            return 32;
        default:
            return 0;
    }
}

CfbCipher::CfbCipher(SymmetricAlgorithm algorithm, std::span<const std::uint8_t> key, bool resync)
    : handle_(std::make_unique<Handle>()), blockSize_(cipherBlockSize(algorithm)) {
    initialize();
    int algo = gcryCipherAlgorithm(algorithm, key.size());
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
    if (algorithm == SymmetricAlgorithm::TripleDes && key.size() == 16) {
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
