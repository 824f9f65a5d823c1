// Block ciphers by their OpenPGP algorithm IDs (RFC 4880 §9.2) in CFB mode, over libgcrypt:
// plain CFB with full-block feedback (§5.13) and, with resynchronisation enabled, the building
// block of OpenPGP CFB (§13.9) and of the per-MPI resync of v3 secret keys (§5.5.3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

// The block size of a cipher this build runs: 2 TripleDES, 3 CAST5, 4 Blowfish, 6 DES,
// 7/8/9 AES, 10 Twofish. 0 for any other ID (IDEA and the reserved IDs included).
std::size_t cipherBlockSize(std::uint8_t algorithm);

class CfbCipher {
  public:
    // The key length selects the variant: AES-128/192/256 by 16/24/32 octets under any of the
    // three AES IDs; a 16-octet TripleDES key is two-key TripleDES. Weak DES keys are accepted.
    // Throws an OpenPGP failure: "cannot recognise cipher" for an ID cipherBlockSize() refuses,
    // another text (libgcrypt's) for a key the cipher rejects. The IV starts all zero.
    CfbCipher(std::uint8_t algorithm, std::span<const std::uint8_t> key, bool resync);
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
