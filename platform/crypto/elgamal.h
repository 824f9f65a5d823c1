// The ElGamal private-key operation for session key recovery (RFC 4880 §5.1, §13.1: EME-PKCS1-v1_5
// over ElGamal), over libgcrypt, which blinds the exponentiation.
#pragma once

#include "platform/crypto/secret_bytes.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

class ElgamalPrivateKey {
  public:
    // Big-endian magnitudes of p, g, y and the secret exponent x. Throws an OpenPGP failure
    // when libgcrypt refuses the values.
    ElgamalPrivateKey(std::span<const std::uint8_t> p,
                      std::span<const std::uint8_t> g,
                      std::span<const std::uint8_t> y,
                      std::span<const std::uint8_t> x);
    ~ElgamalPrivateKey();
    ElgamalPrivateKey(const ElgamalPrivateKey&) = delete;
    ElgamalPrivateKey& operator=(const ElgamalPrivateKey&) = delete;

    // The EME-PKCS1-v1_5 decoded message of the pair (a, b) = (g^k, m * y^k). Throws an OpenPGP
    // failure "exception encrypting session info: " + a description when decoding fails.
    SecretBytes decrypt(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;

  private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}  // namespace platform::crypto
