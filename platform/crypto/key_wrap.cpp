#include "platform/crypto/key_wrap.h"

#include "platform/core/failure.h"
#include "platform/crypto/c_handle.h"
#include "platform/crypto/library.h"

#include <string>

#include <gcrypt.h>

namespace platform::crypto {

SecretBytes aesKeyUnwrap(std::span<const std::uint8_t> keyEncryptionKey,
                         std::span<const std::uint8_t> wrapped) {
    initialize();
    if (wrapped.size() < 24 || wrapped.size() % 8 != 0) {
        fail(FailureKind::OpenPgp, "wrapped session key of invalid length");
    }
    int algorithm = 0;
    switch (keyEncryptionKey.size()) {
        case 16:
            algorithm = GCRY_CIPHER_AES128;
            break;
        case 24:
            algorithm = GCRY_CIPHER_AES192;
            break;
        case 32:
            algorithm = GCRY_CIPHER_AES256;
            break;
        default:
            fail(FailureKind::OpenPgp, "cannot recognise cipher");
    }
    gcry_cipher_hd_t opened = nullptr;
    gcry_error_t err =
        gcry_cipher_open(&opened, algorithm, GCRY_CIPHER_MODE_AESWRAP, GCRY_CIPHER_SECURE);
    CHandle<gcry_cipher_hd_t, gcry_cipher_close> cipher(opened);
    if (err == 0) {
        err = gcry_cipher_setkey(cipher.get(), keyEncryptionKey.data(), keyEncryptionKey.size());
    }
    SecretBytes unwrapped(wrapped.size() - 8);
    if (err == 0) {
        err = gcry_cipher_decrypt(
            cipher.get(), unwrapped.data(), unwrapped.size(), wrapped.data(), wrapped.size());
    }
    if (gcry_err_code(err) == GPG_ERR_CHECKSUM) {
        fail(FailureKind::OpenPgp, "key wrap integrity check failed");
    }
    if (err != 0) {
        fail(FailureKind::OpenPgp,
             std::string("cannot unwrap the session key: ") + gcry_strerror(err));
    }
    return unwrapped;
}

}  // namespace platform::crypto
