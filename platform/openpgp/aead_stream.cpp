#include "platform/openpgp/aead_stream.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <cstring>

namespace platform::openpgp {

namespace {

constexpr std::size_t kTag = crypto::AeadCipher::kTagSize;
constexpr std::size_t kBlock = crypto::AeadCipher::kBlockSize;
// Reads from below go in pieces of this size, each decrypted while it is in the cache.
constexpr std::size_t kReadSize = 64 * 1024;

void putBigEndian64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

AeadStream::AeadStream(std::unique_ptr<io::InputStream> inner,
                       std::unique_ptr<crypto::AeadCipher> cipher,
                       Layout layout,
                       const std::array<std::uint8_t, kHeaderSize>& header,
                       std::vector<std::uint8_t> iv,
                       std::size_t chunkSize)
    : inner_(std::move(inner))
    , cipher_(std::move(cipher))
    , layout_(layout)
    , header_(header)
    , iv_(std::move(iv))
    , chunkSize_(chunkSize)
    , limit_(chunkSize + 2 * kTag) {}

AeadStream::~AeadStream() = default;

std::size_t AeadStream::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    while (out_ == end_) {
        if (!nextChunk()) {
            return 0;
        }
    }
    std::size_t n = std::min(out.size(), end_ - out_);
    std::memcpy(out.data(), buffer_.get() + out_, n);
    out_ += n;
    return n;
}

void AeadStream::verify() {
    while (nextChunk()) {}
}

bool AeadStream::nextChunk() {
    if (failed_) {
        failTag();
    }
    if (finished_) {
        return false;
    }
    if (consumed_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + consumed_, held_ - consumed_);
        held_ -= consumed_;
        consumed_ = 0;
    }
    out_ = end_ = decrypted_ = 0;
    started_ = false;
    while (held_ < limit_ && fill()) {
        decryptAhead();
    }

    // A chunk is whole when the final tag can still follow it; otherwise the data has ended
    // and what is held is the last chunk, its tag and the final tag, or the final tag alone.
    std::size_t length = chunkSize_;
    bool last = false;
    if (held_ < limit_) {
        if (held_ == kTag) {
            checkFinalTag(std::span(buffer_.get(), kTag));
            return false;
        }
        if (held_ < 2 * kTag) {
            failTag();
        }
        length = held_ - 2 * kTag;
        last = true;
    }
    if (!started_) {
        startMessage(index_, false);
    }
    std::span<std::uint8_t> rest(buffer_.get() + decrypted_, length - decrypted_);
    if (!cipher_->finish(rest, {buffer_.get() + length, kTag})) {
        failTag();
    }
    total_ += length;
    ++index_;
    consumed_ = length + kTag;
    if (last) {
        checkFinalTag(std::span(buffer_.get() + consumed_, kTag));
    }
    // Only now is the chunk handed on: the last one once the final tag matched too.
    end_ = length;
    return true;
}

bool AeadStream::fill() {
    if (ended_) {
        return false;
    }
    if (held_ == capacity_) {
        std::size_t grown = std::min(limit_, std::max(2 * capacity_, kReadSize));
        auto larger = std::make_unique<std::uint8_t[]>(grown);
        if (held_ != 0) {
            std::memcpy(larger.get(), buffer_.get(), held_);
        }
        buffer_ = std::move(larger);
        capacity_ = grown;
    }
    std::size_t n = inner_->read({buffer_.get() + held_, std::min(capacity_ - held_, kReadSize)});
    if (n == 0) {
        ended_ = true;
        return false;
    }
    held_ += n;
    return true;
}

void AeadStream::decryptAhead() {
    // Whatever lies before the last two tags' worth of held data is ciphertext of this chunk,
    // be it whole or the last one.
    if (held_ <= 2 * kTag) {
        return;
    }
    std::size_t sure = std::min(chunkSize_, held_ - 2 * kTag) / kBlock * kBlock;
    if (sure <= decrypted_) {
        return;
    }
    if (!started_) {
        startMessage(index_, false);
    }
    cipher_->decrypt({buffer_.get() + decrypted_, sure - decrypted_});
    decrypted_ = sure;
}

void AeadStream::startMessage(std::uint64_t index, bool final) {
    std::array<std::uint8_t, 16> nonce{};
    std::array<std::uint8_t, kHeaderSize + 16> associated{};
    std::copy(header_.begin(), header_.end(), associated.begin());
    std::size_t associatedSize = kHeaderSize;
    std::size_t nonceSize = 0;
    if (layout_ == Layout::SeipdV2) {
        std::copy(iv_.begin(), iv_.end(), nonce.begin());
        putBigEndian64(nonce.data() + iv_.size(), index);
        nonceSize = iv_.size() + 8;
    } else {
        std::copy(iv_.begin(), iv_.end(), nonce.begin());
        nonceSize = iv_.size();
        std::array<std::uint8_t, 8> counter{};
        putBigEndian64(counter.data(), index);
        for (std::size_t i = 0; i < 8; ++i) {
            nonce[nonceSize - 8 + i] ^= counter[i];
        }
        putBigEndian64(associated.data() + associatedSize, index);
        associatedSize += 8;
    }
    if (final) {
        putBigEndian64(associated.data() + associatedSize, total_);
        associatedSize += 8;
    }
    cipher_->start({nonce.data(), nonceSize}, {associated.data(), associatedSize});
    started_ = true;
}

void AeadStream::failTag() {
    // The held plaintext and the cipher's state are past trusting: every later read fails too.
    failed_ = true;
    fail(FailureKind::OpenPgp, "authentication tag mismatch");
}

void AeadStream::checkFinalTag(std::span<const std::uint8_t> tag) {
    startMessage(index_, true);
    if (!cipher_->finish({}, tag)) {
        failTag();
    }
    finished_ = true;
}

}  // namespace platform::openpgp
