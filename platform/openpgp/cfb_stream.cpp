/*
 * Decrypts in place as it reads, splitting a read that crosses the end of the prefix so that the
 * cipher resynchronises exactly between the prefix and what follows.
 */
#include "platform/openpgp/cfb_stream.h"

#include <algorithm>

namespace platform::openpgp {

CfbStream::CfbStream(std::unique_ptr<io::InputStream> inner,
                     std::unique_ptr<crypto::CfbCipher> cipher,
                     bool resync)
    : inner_(std::move(inner))
    , cipher_(std::move(cipher))
    , untilSync_(resync ? cipher_->blockSize() + 2 : 0) {}

std::size_t CfbStream::read(std::span<std::uint8_t> out) {
    std::size_t n = inner_->read(out);
    std::span<std::uint8_t> data = out.first(n);
    if (untilSync_ != 0 && n != 0) {
        std::size_t head = std::min(untilSync_, n);
        cipher_->decrypt(data.first(head));
        data = data.subspan(head);
        // With 16-octet blocks the count starts at 18: reads of 10 and 20 octets take 10, then 8,
        // and 12 follow the sync.
        untilSync_ -= head;
        if (untilSync_ == 0) {
            cipher_->sync();
        }
    }
    if (!data.empty()) {
        cipher_->decrypt(data);
    }
    return n;
}

}  // namespace platform::openpgp
