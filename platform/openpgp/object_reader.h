// Reads OpenPGP objects one at a time from a packet stream (RFC 4880 §4): old- and new-format
// packets, partial body lengths on any packet. The object table by tag of the packet at which
// the reader stands:
//   1, 3      encrypted-data list (the run of session key packets and the tag 9, 18 or 20
//             packet behind it)
//   2         signature group        4   one-pass signature group
//   5         secret key ring        6   public key ring
//   8         compressed data        10  marker           11  literal data
//   14        a single public subkey  60..63  the raw packet
//   in a payload reader, 1, 3, 5, 6 and 14 too give the raw packet (see ObjectContext)
//   21        none: a padding packet (RFC 9580 §5.14) is read and dropped wherever it stands
//   any other tag: "unknown object in stream: N"
// A group is the packet together with every packet of the same tag directly behind it.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/openpgp/chunk_allowance.h"
#include "platform/openpgp/object.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace platform::openpgp {

class BodyStream;
class PacketInput;

// What the objects are read for. A payload (RFC 9580 §10.3) has no place for session key
// packets, key rings or a public subkey: a payload reader yields those as raw packets with
// their bodies unread, so that a sender cannot make the filter hold a body of gigabytes only to
// decline the message. Any other reader parses them as the table says.
enum class ObjectContext : std::uint8_t { Any, Payload };

// What readers may still take in. The readers of one payload (its compressed data's among them)
// share one: so that signatures of a megabyte each, a thousand of them from a few kilobytes of
// compressed data, cannot fill the memory (together they hold no more than one signature packet
// may), and so that millions of empty packets (padding, empty literal data, one-pass
// signatures) from a few kilobytes of compressed data cannot keep the filter busy for minutes:
// a payload is a handful of packets. The partial body chunks are counted for the whole message:
// the payload's readers share the allowance of the reader of the message around them.
struct ReadAllowance {
    std::size_t signatureOctets = kMaxSignatureBody;
    std::size_t packets = std::numeric_limits<std::size_t>::max();
    std::shared_ptr<ChunkAllowance> chunks = std::make_shared<ChunkAllowance>();
};

// The packets a payload may hold, every level of compressed data counted.
inline constexpr std::size_t kMaxPayloadPackets = 65536;

class ObjectReader {
  public:
    // Without `allowance` the reader has one of its own; a shared one must outlive the reader.
    explicit ObjectReader(std::unique_ptr<io::InputStream> source,
                          ObjectContext context = ObjectContext::Any,
                          ReadAllowance* allowance = nullptr);
    // Borrows `source`, which must outlive the reader and the streams of its objects.
    explicit ObjectReader(io::InputStream& source,
                          ObjectContext context = ObjectContext::Any,
                          ReadAllowance* allowance = nullptr);
    ~ObjectReader();
    ObjectReader(const ObjectReader&) = delete;
    ObjectReader& operator=(const ObjectReader&) = delete;

    // The next object, or none at the end of the data. Whatever is left of the previous
    // object's streamed body (literal content, compressed content, encrypted data) is read and
    // dropped first. The streams of the objects share the source with the reader, so they stay
    // readable when the reader is gone. Throws OpenPGP failures: "invalid header encountered",
    // "unknown object in stream: N", "unknown packet type encountered: N" (behind session key
    // packets), "premature end of packet body", and those of the packets' parsers.
    [[nodiscard]] std::optional<Object> next();

    // The chunk allowance this reader counts in, to be shared by the readers of what it holds.
    const std::shared_ptr<ChunkAllowance>& chunks() const noexcept { return allowance_->chunks; }

    // Counts the chunks of the packets read from now on in `chunks`.
    void countChunksIn(std::shared_ptr<ChunkAllowance> chunks) {
        allowance_->chunks = std::move(chunks);
    }

  private:
    std::shared_ptr<PacketInput> in_;
    std::shared_ptr<BodyStream> open_;
    ObjectContext context_;
    ReadAllowance ownAllowance_;
    ReadAllowance* allowance_;
};

}  // namespace platform::openpgp
