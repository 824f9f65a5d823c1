// The ISA-L igzip engine behind openIsalInflater; built only when the build finds libisal.
#ifdef MAILUNSEAL_ISAL

#include "platform/core/failure.h"
#include "platform/openpgp/inflate_stream.h"

#include <algorithm>
#include <cstdint>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <memory>
#include <string>

namespace platform::openpgp {
namespace {

// One igzip inflate state. It holds no resources of its own (its history buffers, some
// 100 KiB, live inside it), so there is nothing to end; like the zlib and bzip2 wrappers it is
// neither copied nor moved while a stream is under way.
class IsalInflater {
  public:
    explicit IsalInflater(DeflateFormat format) {
        isal_inflate_init(&state_);
        // The zlib header is read by the stream itself (igzip reports a bad header check as a
        // bad checksum); igzip then inflates and verifies the Adler-32 trailer.
        state_.crc_flag = format == DeflateFormat::Raw ? ISAL_DEFLATE : ISAL_ZLIB_NO_HDR_VER;
        state_.hist_bits = 0;  // the full 32 KiB window of RFC 1951
    }

    IsalInflater(const IsalInflater&) = delete;
    IsalInflater& operator=(const IsalInflater&) = delete;
    IsalInflater(IsalInflater&&) = delete;
    IsalInflater& operator=(IsalInflater&&) = delete;

    inflate_state& get() noexcept { return state_; }

  private:
    inflate_state state_{};
};

// igzip reports classes of damage, not zlib's messages; each class is named as zlib names its
// most common case, so the two engines describe the usual damage alike.
std::string damageText(int rc) {
    switch (rc) {
        case ISAL_INVALID_BLOCK:
            return "invalid deflate data: invalid block type";
        case ISAL_INVALID_SYMBOL:
            return "invalid deflate data: invalid literal/length code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid deflate data: invalid distance too far back";
        case ISAL_INCORRECT_CHECKSUM:
            return "invalid deflate data: incorrect data check";
        case ISAL_NEED_DICT:
            return "invalid deflate data: zlib stream needs a preset dictionary";
        default:
            return "invalid deflate data: igzip error " + std::to_string(rc);
    }
}

class IsalInflateStream final : public io::InputStream {
  public:
    IsalInflateStream(DeflateFormat format, std::unique_ptr<io::InputStream> compressed)
        : inner_(std::move(compressed))
        , inflater_(format)
        , block_(std::make_unique_for_overwrite<std::uint8_t[]>(kCompressedBlockSize))
        , headerNeeded_(format == DeflateFormat::Zlib ? 2 : 0) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        if (!broken_.empty()) {
            // igzip's state after damage is unspecified: never call it again.
            throw Failure(FailureKind::OpenPgp, broken_);
        }
        if (finished_ || out.empty()) {
            return 0;
        }
        inflate_state& s = inflater_.get();
        const auto room = static_cast<std::uint32_t>(
            std::min<std::size_t>(out.size(), std::numeric_limits<std::uint32_t>::max()));
        s.next_out = out.data();
        s.avail_out = room;
        if (headerNeeded_ != 0) {
            readZlibHeader(s);
        }
        int stalls = 0;
        for (;;) {
            const std::uint32_t inBefore = s.avail_in;
            int rc = isal_inflate(&s);
            std::size_t produced = room - s.avail_out;
            if (rc != ISAL_DECOMP_OK) {
                fail(damageText(rc));
            }
            if (s.block_state == ISAL_BLOCK_FINISH) {
                finished_ = true;
                return produced;
            }
            if (produced != 0) {
                return produced;
            }
            if (s.avail_in == 0) {
                if (innerEnded_) {
                    fail(kTruncatedDeflate);
                }
                refill(s);
                stalls = 0;
            } else if (s.avail_in == inBefore && ++stalls > 2) {
                // Input and room both left, yet nothing moves: never spin on it.
                fail("invalid deflate data: igzip made no progress");
            }
        }
    }

  private:
    // RFC 1950 §2.2, checked in zlib's order and with its words.
    void readZlibHeader(inflate_state& s) {
        while (headerNeeded_ != 0) {
            if (s.avail_in == 0) {
                if (innerEnded_) {
                    fail(kTruncatedDeflate);
                }
                refill(s);
                continue;
            }
            header_ = header_ << 8 | *s.next_in;
            ++s.next_in;
            --s.avail_in;
            --headerNeeded_;
        }
        if (header_ % 31 != 0) {
            fail("invalid deflate data: incorrect header check");
        }
        if ((header_ >> 8 & 0x0F) != 8) {
            fail("invalid deflate data: unknown compression method");
        }
        if ((header_ >> 12) > 7) {
            fail("invalid deflate data: invalid window size");
        }
        if ((header_ & 0x20) != 0) {
            fail(damageText(ISAL_NEED_DICT));
        }
    }

    [[noreturn]] void fail(std::string text) {
        broken_ = text;
        throw Failure(FailureKind::OpenPgp, std::move(text));
    }

    void refill(inflate_state& s) {
        std::size_t n = inner_->read(std::span<std::uint8_t>(block_.get(), kCompressedBlockSize));
        if (n == 0) {
            innerEnded_ = true;
        }
        s.next_in = block_.get();
        s.avail_in = static_cast<std::uint32_t>(n);
    }

    std::unique_ptr<io::InputStream> inner_;
    IsalInflater inflater_;
    std::unique_ptr<std::uint8_t[]> block_;
    unsigned headerNeeded_;  // zlib header octets still to come
    unsigned header_ = 0;
    std::string broken_;
    bool innerEnded_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<io::InputStream> openIsalInflater(DeflateFormat format,
                                                  std::unique_ptr<io::InputStream> compressed) {
    return std::make_unique<IsalInflateStream>(format, std::move(compressed));
}

}  // namespace platform::openpgp

#endif  // MAILUNSEAL_ISAL
