#include "platform/openpgp/inflate_stream.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include <zlib.h>

namespace platform::openpgp {
namespace {

// Owns one z_stream set up for inflating. zlib keeps a pointer back to the z_stream in its
// state, so the object must never move.
class ZlibInflater {
  public:
    explicit ZlibInflater(int windowBits) {
        int rc = inflateInit2(&stream_, windowBits);
        if (rc == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (rc != Z_OK) {
            throw Failure(FailureKind::OpenPgp,
                          "cannot start inflating: zlib error " + std::to_string(rc));
        }
    }

    ~ZlibInflater() { inflateEnd(&stream_); }

    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;
    ZlibInflater(ZlibInflater&&) = delete;
    ZlibInflater& operator=(ZlibInflater&&) = delete;

    z_stream& get() noexcept { return stream_; }

  private:
    z_stream stream_{};
};

class ZlibInflateStream final : public io::InputStream {
  public:
    ZlibInflateStream(DeflateFormat format, std::unique_ptr<io::InputStream> compressed)
        : inner_(std::move(compressed))
        , inflater_(format == DeflateFormat::Raw ? -MAX_WBITS : MAX_WBITS)
        , block_(std::make_unique_for_overwrite<std::uint8_t[]>(kCompressedBlockSize)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        if (finished_ || out.empty()) {
            return 0;
        }
        z_stream& z = inflater_.get();
        // zlib counts in uInt: a larger span is filled in part, as any short read.
        const auto room =
            static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
        z.next_out = out.data();
        z.avail_out = room;
        // Input is pulled only when zlib has stalled on an empty block, so that nothing is read
        // beyond the block holding the end of the deflate stream.
        for (;;) {
            int rc = inflate(&z, Z_NO_FLUSH);
            std::size_t produced = room - z.avail_out;
            switch (rc) {
                case Z_STREAM_END:
                    finished_ = true;
                    return produced;
                case Z_OK:
                case Z_BUF_ERROR:
                    if (produced != 0) {
                        return produced;
                    }
                    if (z.avail_in == 0) {
                        if (innerEnded_) {
                            throw Failure(FailureKind::OpenPgp, kTruncatedDeflate);
                        }
                        refill(z);
                    }
                    break;
                case Z_NEED_DICT:
                    throw Failure(FailureKind::OpenPgp,
                                  "invalid deflate data: zlib stream needs a preset dictionary");
                case Z_MEM_ERROR:
                    throw std::bad_alloc();
                default:
                    throw Failure(
                        FailureKind::OpenPgp,
                        std::string("invalid deflate data: ") +
                            (z.msg != nullptr ? z.msg : "zlib error " + std::to_string(rc)));
            }
        }
    }

  private:
    void refill(z_stream& z) {
        std::size_t n = inner_->read(std::span<std::uint8_t>(block_.get(), kCompressedBlockSize));
        if (n == 0) {
            innerEnded_ = true;
        }
        z.next_in = block_.get();
        z.avail_in = static_cast<uInt>(n);
    }

    std::unique_ptr<io::InputStream> inner_;
    ZlibInflater inflater_;
    std::unique_ptr<std::uint8_t[]> block_;
    bool innerEnded_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<io::InputStream> openZlibInflater(DeflateFormat format,
                                                  std::unique_ptr<io::InputStream> compressed) {
    return std::make_unique<ZlibInflateStream>(format, std::move(compressed));
}

std::unique_ptr<io::InputStream> openInflater(DeflateFormat format,
                                              std::unique_ptr<io::InputStream> compressed) {
#ifdef MAILUNSEAL_ISAL
    return openIsalInflater(format, std::move(compressed));
#else
    return openZlibInflater(format, std::move(compressed));
#endif
}

}  // namespace platform::openpgp
