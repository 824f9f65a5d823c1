#include "platform/openpgp/body_stream.h"

#include "platform/core/failure.h"
#include "platform/crypto/secret_input.h"

#include <algorithm>
#include <array>

namespace platform::openpgp {

BodyStream::BodyStream(std::shared_ptr<PacketInput> source,
                       const PacketHeader& header,
                       std::shared_ptr<ChunkAllowance> chunks)
    : source_(std::move(source))
    , chunks_(std::move(chunks))
    , kind_(header.lengthKind)
    , remaining_(header.length)
    , lastChunk_(header.lengthKind != BodyLength::Partial) {
    if (chunks_ && !lastChunk_) {
        chunks_->take();
    }
}

std::size_t BodyStream::read(std::span<std::uint8_t> out) {
    if (done_ || out.empty()) {
        return 0;
    }
    if (kind_ == BodyLength::Indeterminate) {
        std::size_t n = source_->read(out);
        if (n == 0) {
            done_ = true;
        }
        return n;
    }
    while (remaining_ == 0) {
        if (lastChunk_) {
            done_ = true;
            return 0;
        }
        int first = source_->get();
        if (first < 0) {
            fail(FailureKind::OpenPgp, "premature end of packet body");
        }
        if (chunks_) {
            chunks_->take();
        }
        bool partial = false;
        remaining_ = readNewFormatLength(*source_, first, &partial);
        lastChunk_ = !partial;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, out.size()));
    std::size_t n = source_->read(out.first(want));
    if (n == 0) {
        fail(FailureKind::OpenPgp, "premature end of packet body");
    }
    remaining_ -= n;
    return n;
}

void BodyStream::skipRest() {
    std::array<std::uint8_t, 16384> scratch{};
    while (read(scratch) != 0) {}
}

std::vector<std::uint8_t> readBody(BodyStream& body) {
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    for (;;) {
        if (out.size() - used < 4096) {
            out.resize(std::max<std::size_t>(out.size() * 2, 4096));
        }
        std::size_t n = body.read(std::span<std::uint8_t>(out).subspan(used));
        if (n == 0) {
            break;
        }
        used += n;
    }
    out.resize(used);
    return out;
}

crypto::SecretBytes readSecretBody(BodyStream& body) {
    std::size_t size = 0;
    crypto::SecretBytes buf = crypto::readAllSecret(body, 4096, &size);
    return buf.prefix(size);
}

}  // namespace platform::openpgp
