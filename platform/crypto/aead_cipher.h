// The AEAD modes of OpenPGP (RFC 9580 §5.13.3 to §5.13.5: EAX, OCB, GCM) over libgcrypt's own
// modes, for 16-octet block ciphers. One cipher serves many messages (the chunks and the final
// tag of an AEAD packet), each begun with its nonce and associated data.
#pragma once

#include "platform/wire/vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

using wire::AeadAlgorithm;
using wire::SymmetricAlgorithm;

class AeadCipher {
  public:
    // Every OpenPGP AEAD mode has 16-octet tags.
    static constexpr std::size_t kTagSize = 16;
    // The part sizes decrypt() takes: whole blocks.
    static constexpr std::size_t kBlockSize = 16;

    // The nonce length of a mode: 16 for EAX, 15 for OCB, 12 for GCM; 0 for any other.
    static std::size_t nonceSize(AeadAlgorithm mode);

    // Throws an OpenPGP failure: "cannot recognise cipher" for an ID no cipher of this build
    // has, "unsupported AEAD cipher: N" for one of 8-octet blocks, "unsupported AEAD
    // algorithm: N" for a mode nonceSize() refuses, and libgcrypt's text for a key the cipher
    // rejects. The key length selects the AES and Camellia variant, as for CFB.
    AeadCipher(SymmetricAlgorithm algorithm, AeadAlgorithm mode, std::span<const std::uint8_t> key);
    ~AeadCipher();
    AeadCipher(const AeadCipher&) = delete;
    AeadCipher& operator=(const AeadCipher&) = delete;

    // Begins a message: the nonce (nonceSize() octets) and all its associated data.
    void start(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> associatedData);
    // Decrypts in place a part of the message that is not its last: a multiple of kBlockSize.
    void decrypt(std::span<std::uint8_t> data);
    // Decrypts the last part in place (any length, possibly empty) and checks the message's
    // tag; false when it does not match, and the plaintext must then not be used.
    [[nodiscard]] bool finish(std::span<std::uint8_t> data, std::span<const std::uint8_t> tag);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace platform::crypto
