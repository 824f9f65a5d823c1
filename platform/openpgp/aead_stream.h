// The decrypting stream of chunked AEAD data: version 2 SEIPD (RFC 9580 §5.13.2) and the AEAD
// encrypted data packet (tag 20) of GnuPG 2.3+ and RNP. The ciphertext is a run of chunks,
// each followed by its tag, then a final tag over the empty string that binds the total
// length. The two packets build nonces and associated data differently:
//   SEIPD v2   nonce = IV (from HKDF) || chunk index;  associated data = the five header
//              octets (and, for the final tag, the total plaintext length)
//   tag 20     nonce = IV XOR chunk index (in its last eight octets); associated data = the
//              five header octets || chunk index (and the total length for the final tag)
// All indices and lengths are eight-octet big-endian numbers; the final tag takes the index
// after the last chunk.
//
// Nothing unauthenticated leaves the stream: a chunk is held until its tag matches, and the
// end of the data is reported only after the final tag matched. The chunk buffer grows with
// the data that arrives (never allocated at the nominal chunk size ahead) and is reused.
#pragma once

#include "platform/crypto/aead_cipher.h"
#include "platform/io/input_stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::openpgp {

class AeadStream final : public io::InputStream {
  public:
    enum class Layout : std::uint8_t { SeipdV2, AeadPacket };

    static constexpr std::size_t kHeaderSize = 5;

    // `header`: the packet tag octet in new format, version, cipher, AEAD algorithm and chunk
    // size octets. `iv`: SeipdV2, the nonce size less eight octets; AeadPacket, a whole nonce.
    AeadStream(std::unique_ptr<io::InputStream> inner,
               std::unique_ptr<crypto::AeadCipher> cipher,
               Layout layout,
               const std::array<std::uint8_t, kHeaderSize>& header,
               std::vector<std::uint8_t> iv,
               std::size_t chunkSize);
    ~AeadStream() override;
    AeadStream(const AeadStream&) = delete;
    AeadStream& operator=(const AeadStream&) = delete;

    // Throws an OpenPGP failure "authentication tag mismatch" for a chunk or final tag that
    // does not match, and for data cut short anywhere; once it has, every later read throws it
    // again.
    std::size_t read(std::span<std::uint8_t> out) override;

    // Reads the rest to the end, so that every remaining tag and the final tag are checked.
    void verify();

  private:
    // Reads, authenticates and decrypts the next chunk into [out_, end_); false at the
    // verified end of the data.
    bool nextChunk();
    // Reads more ciphertext behind what is held, growing the buffer up to its limit; false at
    // the end of the data.
    bool fill();
    // Decrypts in place the held octets that are surely ciphertext of the current chunk.
    void decryptAhead();
    // Sets the cipher's nonce and associated data for chunk `index`, or for the final tag.
    void startMessage(std::uint64_t index, bool final);
    // Throws "authentication tag mismatch" unless `tag` is the final tag.
    void checkFinalTag(std::span<const std::uint8_t> tag);
    [[noreturn]] void failTag();

    std::unique_ptr<io::InputStream> inner_;
    std::unique_ptr<crypto::AeadCipher> cipher_;
    Layout layout_;
    std::array<std::uint8_t, kHeaderSize> header_;
    std::vector<std::uint8_t> iv_;
    std::size_t chunkSize_;
    std::size_t limit_;  // chunk, its tag and the final tag: what deciding a chunk needs

    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t held_ = 0;       // [0, held_) read from below
    std::size_t decrypted_ = 0;  // [0, decrypted_) of the current chunk decrypted in place
    std::size_t out_ = 0;        // [out_, end_) authenticated plaintext not yet handed on
    std::size_t end_ = 0;
    std::size_t consumed_ = 0;  // the current chunk with its tag, dropped at the next chunk
    bool ended_ = false;        // the stream below is at its end
    bool finished_ = false;     // the final tag matched
    bool started_ = false;      // the cipher holds the current chunk's nonce
    bool failed_ = false;       // a tag did not match: nothing more is handed on

    std::uint64_t index_ = 0;  // of the next chunk
    std::uint64_t total_ = 0;  // plaintext octets authenticated so far
};

}  // namespace platform::openpgp
