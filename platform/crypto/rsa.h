// The RSA private-key operation for session key recovery (RFC 4880 §5.1, §13.1: RSAES with
// EME-PKCS1-v1_5), over OpenSSL's libcrypto with blinding and the CRT.
#pragma once

#include "platform/crypto/secret_bytes.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

class RsaPrivateKey {
  public:
    // The values as OpenPGP stores them (§5.5.3): u = p^-1 mod q. Big-endian magnitudes.
    // Throws an OpenPGP failure when OpenSSL refuses to build the key.
    RsaPrivateKey(std::span<const std::uint8_t> n,
                  std::span<const std::uint8_t> e,
                  std::span<const std::uint8_t> d,
                  std::span<const std::uint8_t> p,
                  std::span<const std::uint8_t> q,
                  std::span<const std::uint8_t> u);
    ~RsaPrivateKey();
    RsaPrivateKey(const RsaPrivateKey&) = delete;
    RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;

    // The modulus length in octets.
    std::size_t size() const { return size_; }

    // The EME-PKCS1-v1_5 decoded message of a ciphertext (leading zero octets optional).
    // Throws an OpenPGP failure "exception encrypting session info: " + a description when the
    // ciphertext does not fit the modulus or the padding does not decode.
    SecretBytes decrypt(std::span<const std::uint8_t> ciphertext) const;

  private:
    struct Key;
    std::unique_ptr<Key> key_;
    std::size_t size_ = 0;
};

}  // namespace platform::crypto
