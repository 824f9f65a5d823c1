// Block ciphers by their OpenPGP algorithm IDs (RFC 9580 §9.3) in CFB mode, over libgcrypt:
// plain CFB with full-block feedback (§5.13.1) and, with resynchronisation enabled, the
// building block of OpenPGP CFB (RFC 4880 §13.9) and of the per-MPI resync of v3 secret keys
// (§5.5.3).
#pragma once

#include "platform/wire/vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

using wire::SymmetricAlgorithm;

// The block size of a cipher this build runs: 8 for IDEA, TripleDES, CAST5, Blowfish and
// DES; 16 for AES, Twofish and Camellia. 0 for any other ID (SAFER and the reserved IDs).
std::size_t cipherBlockSize(SymmetricAlgorithm algorithm);

// The key length an ID names (RFC 9580 §9.3), for keys derived to fit it; 0 where
// cipherBlockSize() is 0.
std::size_t cipherKeySize(SymmetricAlgorithm algorithm);

class CfbCipher {
  public:
    // The key length selects the variant: AES-128/192/256 by 16/24/32 octets under any of the
    // three AES IDs, and Camellia likewise; a 16-octet TripleDES key is two-key TripleDES.
    // Weak DES keys are accepted. Throws an OpenPGP failure: "cannot recognise cipher" for an
    // ID cipherBlockSize() refuses, another text (libgcrypt's) for a key the cipher rejects.
    // The IV starts all zero.
    CfbCipher(SymmetricAlgorithm algorithm, std::span<const std::uint8_t> key, bool resync);
    ~CfbCipher();
    CfbCipher(const CfbCipher&) = delete;
    CfbCipher& operator=(const CfbCipher&) = delete;

    std::size_t blockSize() const { return blockSize_; }

    // iv must be one block long; throws an OpenPGP failure otherwise.
    void setIv(std::span<const std::uint8_t> iv);
    // In place; any length, the CFB state carries over between calls.
    void decrypt(std::span<std::uint8_t> data);
    void encrypt(std::span<std::uint8_t> data);
    // The OpenPGP CFB resynchronisation: the last block of ciphertext becomes the IV. Only
    // effective for a cipher made with resync.
    void sync();

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::size_t blockSize_ = 0;
};

}  // namespace platform::crypto
