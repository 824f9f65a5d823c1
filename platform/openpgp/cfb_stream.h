// The decrypting stream of a symmetrically encrypted data packet: plain CFB (RFC 4880 §5.13,
// tag 18) or OpenPGP CFB with its resynchronisation after the random prefix (§13.9, tag 9).
#pragma once

#include "platform/crypto/cipher.h"
#include "platform/io/input_stream.h"

#include <cstdint>
#include <memory>

namespace platform::openpgp {

class CfbStream final : public io::InputStream {
  public:
    // With resync, the cipher must have been made with resynchronisation enabled; the IV is
    // then resynchronised once the block size + 2 prefix octets have been decrypted.
    CfbStream(std::unique_ptr<io::InputStream> inner,
              std::unique_ptr<crypto::CfbCipher> cipher,
              bool resync);

    // Decrypts in place whatever the stream below gives for the caller's buffer, so the
    // caller's read size is the decryption block.
    std::size_t read(std::span<std::uint8_t> out) override;

  private:
    std::unique_ptr<io::InputStream> inner_;
    std::unique_ptr<crypto::CfbCipher> cipher_;
    // Octets still to decrypt before the resynchronisation; 0 when done or not wanted.
    std::size_t untilSync_ = 0;
};

}  // namespace platform::openpgp
