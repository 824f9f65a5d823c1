#include "platform/openpgp/bunzip2_stream.h"

#include "platform/core/failure.h"
#include "platform/openpgp/inflate_stream.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include <bzlib.h>

namespace platform::openpgp {
namespace {

// Owns one bz_stream set up for decompressing; libbz2 keeps a pointer back to it, so it never
// moves.
class Bzip2Decompressor {
  public:
    Bzip2Decompressor() {
        int rc = BZ2_bzDecompressInit(&stream_, 0, 0);
        if (rc == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (rc != BZ_OK) {
            throw Failure(FailureKind::OpenPgp,
                          "cannot start bzip2 decompression: error " + std::to_string(rc));
        }
    }

    ~Bzip2Decompressor() { BZ2_bzDecompressEnd(&stream_); }

    Bzip2Decompressor(const Bzip2Decompressor&) = delete;
    Bzip2Decompressor& operator=(const Bzip2Decompressor&) = delete;
    Bzip2Decompressor(Bzip2Decompressor&&) = delete;
    Bzip2Decompressor& operator=(Bzip2Decompressor&&) = delete;

    bz_stream& get() noexcept { return stream_; }

  private:
    bz_stream stream_{};
};

constexpr std::size_t kHeaderSize = 4;  // "BZh" and the block-size digit

class Bunzip2Stream final : public io::InputStream {
  public:
    explicit Bunzip2Stream(std::unique_ptr<io::InputStream> compressed)
        : inner_(std::move(compressed))
        , block_(std::make_unique_for_overwrite<std::uint8_t[]>(kCompressedBlockSize)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        if (finished_ || out.empty()) {
            return 0;
        }
        bz_stream& bz = decompressor_.get();
        if (!headerChecked_ && !checkHeader(bz)) {
            finished_ = true;
            return 0;
        }
        const auto room = static_cast<unsigned int>(
            std::min<std::size_t>(out.size(), std::numeric_limits<unsigned int>::max()));
        bz.next_out = reinterpret_cast<char*>(out.data());
        bz.avail_out = room;
        for (;;) {
            int rc = BZ2_bzDecompress(&bz);
            std::size_t produced = room - bz.avail_out;
            switch (rc) {
                case BZ_STREAM_END:
                    finished_ = true;
                    return produced;
                case BZ_OK:
                    if (produced != 0) {
                        return produced;
                    }
                    if (bz.avail_in == 0) {
                        if (innerEnded_) {
                            throw Failure(FailureKind::OpenPgp, "premature end of bzip2 stream");
                        }
                        refill(bz, 0);
                    }
                    break;
                case BZ_DATA_ERROR:
                    throw Failure(FailureKind::OpenPgp, "CRC Error");
                case BZ_DATA_ERROR_MAGIC:
                    throw Failure(FailureKind::OpenPgp, "invalid bzip2 stream header");
                case BZ_UNEXPECTED_EOF:
                    throw Failure(FailureKind::OpenPgp, "premature end of bzip2 stream");
                case BZ_MEM_ERROR:
                    throw std::bad_alloc();
                default:
                    throw Failure(FailureKind::OpenPgp,
                                  "bzip2 decompression failed: error " + std::to_string(rc));
            }
        }
    }

  private:
    // libbz2 rejects any of the four header octets alike; a wrong "BZ" is damaged data, while a
    // wrong "h" or block-size digit is taken as a stream without content. False: no content.
    bool checkHeader(bz_stream& bz) {
        headerChecked_ = true;
        std::size_t have = 0;
        while (have < kHeaderSize && !innerEnded_) {
            have += refill(bz, have);
        }
        const std::uint8_t* h = block_.get();
        if (have < 2 || h[0] != 'B' || h[1] != 'Z') {
            throw Failure(FailureKind::OpenPgp, "invalid bzip2 stream header");
        }
        if (have < kHeaderSize) {
            throw Failure(FailureKind::OpenPgp, "premature end of bzip2 stream");
        }
        return h[2] == 'h' && h[3] >= '1' && h[3] <= '9';
    }

    // Reads into the block from `offset` on and hands the block's first offset + n octets to
    // libbz2; returns n.
    std::size_t refill(bz_stream& bz, std::size_t offset) {
        std::size_t n = inner_->read(
            std::span<std::uint8_t>(block_.get() + offset, kCompressedBlockSize - offset));
        if (n == 0) {
            innerEnded_ = true;
        }
        bz.next_in = reinterpret_cast<char*>(block_.get());
        bz.avail_in = static_cast<unsigned int>(offset + n);
        return n;
    }

    std::unique_ptr<io::InputStream> inner_;
    Bzip2Decompressor decompressor_;
    std::unique_ptr<std::uint8_t[]> block_;
    bool headerChecked_ = false;
    bool innerEnded_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<io::InputStream> openBunzip2(std::unique_ptr<io::InputStream> compressed) {
    return std::make_unique<Bunzip2Stream>(std::move(compressed));
}

}  // namespace platform::openpgp
