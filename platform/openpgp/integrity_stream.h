// The modification detection code of a symmetrically encrypted integrity protected data
// packet (RFC 4880 §5.13, §5.14): a stream over the decrypted data that drops the random
// prefix, hashes with SHA-1 everything it passes, and never yields the trailing 22-octet
// MDC packet, which verify() checks once the data has been read.
#pragma once

#include "platform/crypto/hash.h"
#include "platform/io/input_stream.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform::openpgp {

class IntegrityStream final : public io::InputStream {
  public:
    static constexpr std::size_t kSha1Length = 20;
    static constexpr std::size_t kMdcLength = 2 + kSha1Length;  // 0xD3 0x14 and the SHA-1

    // Reads the prefix (prefixLength octets, hashed and dropped) and enough beyond it to know
    // that an MDC packet can follow. Null when the data is shorter than prefixLength + 22
    // octets; failures of the stream below pass unchanged.
    static std::unique_ptr<IntegrityStream> open(std::unique_ptr<io::InputStream> inner,
                                                 std::size_t prefixLength);

    std::size_t read(std::span<std::uint8_t> out) override;

    // Drains the rest of the data, then compares the held-back packet's header and hash.
    // Throws an OpenPGP failure "modification detection code mismatch" on a difference.
    // Further calls repeat the first verdict.
    void verify();

  private:
    explicit IntegrityStream(std::unique_ptr<io::InputStream> inner);

    // Refills the buffer behind the held-back tail; false at the end of the data.
    bool fill();
    // Drains and compares; true when the MDC packet matches.
    bool check();

    // Reads from below go in blocks of 64 KiB; the held-back tail stays in front of them.
    static constexpr std::size_t kCapacity = 64 * 1024 + kMdcLength;

    std::unique_ptr<io::InputStream> inner_;
    crypto::Hasher sha1_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // kCapacity octets
    std::size_t begin_ = 0;                   // [begin_, end_) decrypted, not yet passed on
    std::size_t end_ = 0;
    bool ended_ = false;
    enum class Verdict { Pending, Match, Mismatch } verdict_ = Verdict::Pending;
};

}  // namespace platform::openpgp
