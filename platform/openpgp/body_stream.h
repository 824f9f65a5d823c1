// A packet body as a stream (RFC 4880 §4.2): definite length, partial body lengths (the chunk
// headers are read here, so nothing above sees them), or indeterminate length (to the end of
// the data). Large bodies stream through without being held whole.
#pragma once

#include "platform/crypto/secret_bytes.h"
#include "platform/io/input_stream.h"
#include "platform/openpgp/chunk_allowance.h"
#include "platform/openpgp/packet_header.h"

#include <memory>
#include <vector>

namespace platform::openpgp {

class BodyStream final : public io::InputStream {
  public:
    // Shares the source with the reader of the packets around the body. With `chunks`, each
    // partial body length chunk, the first one of the header among them, takes one of it.
    BodyStream(std::shared_ptr<PacketInput> source,
               const PacketHeader& header,
               std::shared_ptr<ChunkAllowance> chunks = nullptr);

    // Throws "premature end of packet body" when the data ends inside the body, and the
    // allowance's failure at the chunk past it.
    std::size_t read(std::span<std::uint8_t> out) override;
    // Reads and drops the rest of the body.
    void skipRest();

  private:
    std::shared_ptr<PacketInput> source_;
    std::shared_ptr<ChunkAllowance> chunks_;
    BodyLength kind_;
    std::uint64_t remaining_;  // in the current chunk (definite and partial)
    bool lastChunk_;
    bool done_ = false;
};

// The whole body into memory (leaf packets).
std::vector<std::uint8_t> readBody(BodyStream& body);
// The whole body into wiped memory (secret-key packets, whose material may be unprotected).
crypto::SecretBytes readSecretBody(BodyStream& body);

}  // namespace platform::openpgp
