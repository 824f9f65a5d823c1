#include "platform/openpgp/integrity_stream.h"

#include "platform/core/failure.h"
#include "platform/openpgp/wire_names.h"

#include <algorithm>
#include <cstring>

namespace platform::openpgp {

IntegrityStream::IntegrityStream(std::unique_ptr<io::InputStream> inner)
    : inner_(std::move(inner))
    , sha1_(crypto::HashAlgorithm::Sha1)
    , buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity)) {}

std::unique_ptr<IntegrityStream> IntegrityStream::open(std::unique_ptr<io::InputStream> inner,
                                                       std::size_t prefixLength) {
    std::unique_ptr<IntegrityStream> stream(new IntegrityStream(std::move(inner)));
    std::size_t need = prefixLength + kMdcLength;
    while (stream->end_ < need && stream->fill()) {}
    if (stream->end_ < need) {
        return nullptr;
    }
    // The repeated prefix octets are deliberately not compared: a quick check would be a
    // decryption oracle. The prefix is hashed like all the data.
    stream->sha1_.update({stream->buffer_.get(), prefixLength});
    stream->begin_ = prefixLength;
    return stream;
}

bool IntegrityStream::fill() {
    if (ended_) {
        return false;
    }
    // Callers refill only with at most the held-back tail left, so there is always room.
    if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    std::size_t n = inner_->read({buffer_.get() + end_, kCapacity - end_});
    if (n == 0) {
        ended_ = true;
        return false;
    }
    end_ += n;
    return true;
}

std::size_t IntegrityStream::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    while (end_ - begin_ <= kMdcLength) {
        if (!fill()) {
            return 0;
        }
    }
    std::size_t n = std::min(out.size(), end_ - begin_ - kMdcLength);
    std::memcpy(out.data(), buffer_.get() + begin_, n);
    sha1_.update(out.first(n));
    begin_ += n;
    return n;
}

void IntegrityStream::verify() {
    if (verdict_ == Verdict::Pending) {
        verdict_ = check() ? Verdict::Match : Verdict::Mismatch;
    }
    if (verdict_ == Verdict::Mismatch) {
        fail(FailureKind::OpenPgp, "modification detection code mismatch");
    }
}

bool IntegrityStream::check() {
    // The payload reader may stop before the end: what it left is part of the hashed data.
    while (true) {
        if (end_ - begin_ > kMdcLength) {
            sha1_.update({buffer_.get() + begin_, end_ - begin_ - kMdcLength});
            begin_ = end_ - kMdcLength;
        }
        if (!fill()) {
            break;
        }
    }
    const std::uint8_t* mdc = buffer_.get() + begin_;
    sha1_.update({mdc, 2});
    std::span<const std::uint8_t> digest = sha1_.digest();
    // The held-back packet's header: tag 19 in new format (0xD3) and the length 20 (0x14).
    return mdc[0] == newFormatHeaderOctet(PacketTag::ModificationDetectionCode) &&
           mdc[1] == kSha1Length && std::memcmp(digest.data(), mdc + 2, kSha1Length) == 0;
}

}  // namespace platform::openpgp
