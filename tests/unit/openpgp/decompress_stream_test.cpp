// Compressed data packet content (RFC 4880 §5.6): every algorithm through openDecompressed, each
// inflating engine built in, read-size sweeps and the failures of damaged or cut-short data.
#include "platform/openpgp/decompress_stream.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "platform/openpgp/bunzip2_stream.h"
#include "platform/openpgp/inflate_stream.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <bzlib.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace platform::openpgp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like content with runs of random octets, long enough for several deflate blocks and
// (at a block size of 100k) three bzip2 blocks.
Bytes sampleContent() {
    static const char* const kWords[] = {"mail ", "unseal ", "packet ", "literal ", "\r\n"};
    Bytes out;
    std::uint32_t state = 12345;
    while (out.size() < 250000) {
        state = state * 1103515245u + 12345u;
        if ((state >> 28) == 0) {
            for (int i = 0; i < 40; ++i) {
                state = state * 1103515245u + 12345u;
                out.push_back(static_cast<std::uint8_t>(state >> 24));
            }
        } else {
            const std::string word = kWords[(state >> 16) % 5];
            out.insert(out.end(), word.begin(), word.end());
        }
    }
    return out;
}

Bytes deflateWith(const Bytes& in, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytes::value_type*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Raw deflate that refers back into a preset dictionary, which an inflater never has.
Bytes deflateAgainstDictionary() {
    const std::string dictionary = "literal data packet ";
    const std::string text = "literal data packet literal data packet";
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    EXPECT_EQ(deflateSetDictionary(&z,
                                   reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    Bytes out(256);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes bzip2(const Bytes& in) {
    Bytes out(in.size() + in.size() / 100 + 600);
    auto size = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()),
                                       &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                       static_cast<unsigned int>(in.size()),
                                       1,
                                       0,
                                       0),
              BZ_OK);
    out.resize(size);
    return out;
}

// Content of the packet body after the algorithm octet, made for each algorithm.
Bytes compress(std::uint8_t algorithm, const Bytes& content) {
    switch (algorithm) {
        case 1:
            return deflateWith(content, -15);
        case 2:
            return deflateWith(content, 15);
        case 3:
            return bzip2(content);
        default:
            return content;
    }
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes truncated(Bytes a, std::size_t drop) {
    a.resize(a.size() - drop);
    return a;
}

Bytes flipped(Bytes a, std::ptrdiff_t at) {
    a[at < 0 ? a.size() + at : static_cast<std::size_t>(at)] ^= 0x01;
    return a;
}

// Gives 1, 2, ... 7, 1, ... octets per read, whatever is asked for.
class TrickleInput final : public io::InputStream {
  public:
    explicit TrickleInput(Bytes data) : data_(std::move(data)) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        step_ = step_ % 7 + 1;
        std::size_t n = std::min({out.size(), data_.size() - pos_, step_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
        pos_ += n;
        return n;
    }

  private:
    Bytes data_;
    std::size_t pos_ = 0;
    std::size_t step_ = 0;
};

// Gives its data in one read and fails the test on any read after that: the stream above must
// not look past the end of what it decompresses. Counts its reads in `reads`.
class OneShotInput final : public io::InputStream {
  public:
    OneShotInput(Bytes data, int& reads) : data_(std::move(data)), reads_(reads) {}

    std::size_t read(std::span<std::uint8_t> out) override {
        EXPECT_EQ(reads_, 0) << "read past the end of the compressed stream";
        EXPECT_GE(out.size(), data_.size());
        ++reads_;
        std::copy(data_.begin(), data_.end(), out.begin());
        return data_.size();
    }

  private:
    Bytes data_;
    int& reads_;
};

// Owns its octets and hands them out in as large pieces as asked.
class OwnedInput final : public io::InputStream {
  public:
    explicit OwnedInput(Bytes data) : data_(std::move(data)), view_(data_) {}

    std::size_t read(std::span<std::uint8_t> out) override { return view_.read(out); }

  private:
    Bytes data_;
    io::MemoryInput view_;
};

Bytes readAll(io::InputStream& in, std::size_t chunk) {
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        std::size_t n = in.read(buffer);
        if (n == 0) {
            break;
        }
        EXPECT_LE(n, chunk);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(in.read(buffer), 0u) << "a read after the end must give nothing";
    return out;
}

using Opener =
    std::function<std::unique_ptr<io::InputStream>(std::uint8_t, std::unique_ptr<io::InputStream>)>;

struct Engine {
    const char* name;
    Opener open;
};

// Every path that inflates: the default one and each engine on its own.
const std::vector<Engine>& engines() {
    static const std::vector<Engine> kEngines = {
        {"openDecompressed",
         [](std::uint8_t algorithm, std::unique_ptr<io::InputStream> in) {
             return openDecompressed(fromWire<CompressionAlgorithm>(algorithm), std::move(in));
         }},
        {"zlib",
         [](std::uint8_t algorithm, std::unique_ptr<io::InputStream> in) {
             if (algorithm == 1 || algorithm == 2) {
                 return openZlibInflater(algorithm == 1 ? DeflateFormat::Raw : DeflateFormat::Zlib,
                                         std::move(in));
             }
             return openDecompressed(fromWire<CompressionAlgorithm>(algorithm), std::move(in));
         }},
#ifdef MAILUNSEAL_ISAL
        {"isal",
         [](std::uint8_t algorithm, std::unique_ptr<io::InputStream> in) {
             if (algorithm == 1 || algorithm == 2) {
                 return openIsalInflater(algorithm == 1 ? DeflateFormat::Raw : DeflateFormat::Zlib,
                                         std::move(in));
             }
             return openDecompressed(fromWire<CompressionAlgorithm>(algorithm), std::move(in));
         }},
#endif
    };
    return kEngines;
}

// The description of the OpenPGP failure that reading all of the stream raises ("" for none).
std::string failureOf(const Opener& open, std::uint8_t algorithm, const Bytes& body) {
    try {
        auto in = open(algorithm, std::make_unique<OwnedInput>(body));
        readAll(*in, 4096);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::OpenPgp);
        return failure.message().value_or("<no message>");
    }
    return "";
}

TEST(DecompressStream, EveryAlgorithmGivesTheContentAtEveryReadSize) {
    const Bytes content = sampleContent();
    for (const Engine& engine : engines()) {
        for (std::uint8_t algorithm : {0, 1, 2, 3}) {
            const Bytes body = compress(algorithm, content);
            for (std::size_t chunk : {1, 2, 3, 7, 64, 4096, 65536}) {
                SCOPED_TRACE(std::string(engine.name) + " algorithm " + std::to_string(algorithm) +
                             " reads of " + std::to_string(chunk));
                auto in = engine.open(algorithm, std::make_unique<OwnedInput>(body));
                EXPECT_EQ(readAll(*in, chunk), content);
            }
            SCOPED_TRACE(std::string(engine.name) + " algorithm " + std::to_string(algorithm) +
                         " over a trickle");
            auto in = engine.open(algorithm, std::make_unique<TrickleInput>(body));
            EXPECT_EQ(readAll(*in, 4096), content);
        }
    }
}

TEST(DecompressStream, ReadsNothingUntilAskedAndNothingPastTheStreamEnd) {
    const Bytes content = sampleContent();
    const Bytes small(content.begin(), content.begin() + 20000);
    const Bytes garbage = {'n', 'o', 't', ' ', 'r', 'e', 'a', 'd'};
    for (const Engine& engine : engines()) {
        for (std::uint8_t algorithm : {1, 2, 3}) {
            // One block of compressed data, alone or with more behind it: the single inner read
            // that fetched it must do, even when the last octets come out only at later reads.
            for (const Bytes& body :
                 {compress(algorithm, small), concat(compress(algorithm, small), garbage)}) {
                ASSERT_LE(body.size(), kCompressedBlockSize);
                for (std::size_t chunk : {std::size_t{1}, small.size(), std::size_t{65536}}) {
                    SCOPED_TRACE(std::string(engine.name) + " algorithm " +
                                 std::to_string(algorithm) + ", " + std::to_string(body.size()) +
                                 " octets in reads of " + std::to_string(chunk));
                    int reads = 0;
                    auto in = engine.open(algorithm, std::make_unique<OneShotInput>(body, reads));
                    EXPECT_EQ(reads, 0);
                    EXPECT_EQ(readAll(*in, chunk), small);
                    EXPECT_EQ(reads, 1);
                }
            }
        }
    }
}

TEST(DecompressStream, DataAfterTheStreamEndIsIgnored) {
    const Bytes content = sampleContent();

    struct Case {
        const char* name;
        std::uint8_t algorithm;
        Bytes trailer;
    };

    const std::vector<Case> cases = {
        {"raw deflate, garbage", 1, Bytes(70000, 0xFF)},
        {"zlib, garbage", 2, {0x00, 0x01, 0x02}},
        {"zlib, a second zlib stream", 2, compress(2, {'x'})},
        // A second bzip2 stream is not read: the content is that of the first stream.
        {"bzip2, a concatenated stream", 3, compress(3, {'x', 'y'})},
        {"bzip2, garbage", 3, {'B', 'Z', 'h', '9', 0x00}},
    };
    for (const Engine& engine : engines()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(engine.name) + ": " + c.name);
            auto in = engine.open(
                c.algorithm,
                std::make_unique<TrickleInput>(concat(compress(c.algorithm, content), c.trailer)));
            EXPECT_EQ(readAll(*in, 4096), content);
        }
    }
}

TEST(DecompressStream, DamagedOrCutShortDataFails) {
    const Bytes content = sampleContent();
    const Bytes raw = compress(1, content);
    const Bytes zlib = compress(2, content);
    const Bytes bz = compress(3, content);
    const Bytes bzSingleBlock = compress(3, {'a', 'b', 'c', 'd'});

    struct Case {
        const char* name;
        std::uint8_t algorithm;
        Bytes body;
        const char* failure;
    };

    const std::vector<Case> cases = {
        {"empty deflate input", 1, {}, "Unexpected end of ZIP input stream"},
        {"deflate cut in half",
         1,
         truncated(raw, raw.size() / 2),
         "Unexpected end of ZIP input stream"},
        {"deflate without its last octet",
         1,
         truncated(raw, 1),
         "Unexpected end of ZIP input stream"},
        {"empty zlib input", 2, {}, "Unexpected end of ZIP input stream"},
        {"zlib cut in half",
         2,
         truncated(zlib, zlib.size() / 2),
         "Unexpected end of ZIP input stream"},
        {"zlib cut inside its Adler-32",
         2,
         truncated(zlib, 2),
         "Unexpected end of ZIP input stream"},
        {"zlib Adler-32 differs",
         2,
         flipped(zlib, -1),
         "invalid deflate data: incorrect data check"},
        {"deflate block type 3", 1, {0x07, 0x00}, "invalid deflate data: invalid block type"},
        {"zlib header check differs",
         2,
         flipped(zlib, 1),
         "invalid deflate data: incorrect header check"},
        {"zlib method other than deflate",
         2,
         {0x77, 0x85, 0x00},
         "invalid deflate data: unknown compression method"},
        {"zlib window over 32 KiB",
         2,
         {0x88, 0x1C, 0x00},
         "invalid deflate data: invalid window size"},
        {"zlib with a preset dictionary",
         2,
         {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00},
         "invalid deflate data: zlib stream needs a preset dictionary"},
        {"deflate distance before the start",
         1,
         deflateAgainstDictionary(),
         "invalid deflate data: invalid distance too far back"},
        {"empty bzip2 input", 3, {}, "invalid bzip2 stream header"},
        {"bzip2 without B", 3, flipped(bz, 0), "invalid bzip2 stream header"},
        {"bzip2 without Z", 3, flipped(bz, 1), "invalid bzip2 stream header"},
        {"bzip2 of only BZ", 3, {'B', 'Z'}, "premature end of bzip2 stream"},
        {"bzip2 header only", 3, {'B', 'Z', 'h', '9'}, "premature end of bzip2 stream"},
        {"bzip2 cut in half", 3, truncated(bz, bz.size() / 2), "premature end of bzip2 stream"},
        {"bzip2 without its last octet", 3, truncated(bz, 1), "premature end of bzip2 stream"},
        {"bzip2 block header damaged", 3, flipped(bz, 4), "CRC Error"},
        {"bzip2 block CRC differs", 3, flipped(bz, 10), "CRC Error"},
        {"bzip2 stream CRC differs", 3, flipped(bzSingleBlock, -2), "CRC Error"},
    };
    for (const Engine& engine : engines()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(engine.name) + ": " + c.name);
            EXPECT_EQ(failureOf(engine.open, c.algorithm, c.body), c.failure);
        }
    }
}

// Whether a failure text is one the algorithm's decompressor writes for damaged data.
bool isDamageText(std::uint8_t algorithm, const std::string& text) {
    if (algorithm == 3) {
        return text == "CRC Error" || text == "invalid bzip2 stream header" ||
               text == "premature end of bzip2 stream";
    }
    return text == "Unexpected end of ZIP input stream" ||
           text.starts_with("invalid deflate data: ");
}

// Random damage of one to three octets ends in one of the decompressor's failure texts, or in
// content: for ZLIB and BZip2, whose checksums cover it, the original content (or none, for a
// BZip2 header whose block size no longer reads); raw deflate has no checksum, so only its
// failure texts are held. The checksummed ones notice most of the damage (raw deflate about a
// quarter of it, here).
TEST(DecompressStream, DamagedDataEndsInContentOrAnOpenPgpFailure) {
    const Bytes sample = sampleContent();
    const Bytes content(sample.begin(), sample.begin() + 6000);
    constexpr int kRounds = 300;
    std::uint32_t state = 99;
    for (const Engine& engine : engines()) {
        for (std::uint8_t algorithm : {1, 2, 3}) {
            SCOPED_TRACE(std::string(engine.name) + " algorithm " + std::to_string(algorithm));
            const Bytes body = compress(algorithm, content);
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                Bytes damaged = body;
                for (int k = 0; k < 1 + round % 3; ++k) {
                    state = state * 1103515245u + 12345u;
                    damaged[(state >> 8) % damaged.size()] ^=
                        static_cast<std::uint8_t>(1 + (state >> 24) % 255);
                }
                Bytes out;
                std::string failure;
                try {
                    auto in = engine.open(algorithm, std::make_unique<OwnedInput>(damaged));
                    out = readAll(*in, 4096);
                } catch (const Failure& caught) {
                    EXPECT_EQ(caught.kind(), FailureKind::OpenPgp);
                    failure = caught.message().value_or("<no message>");
                }
                if (!failure.empty()) {
                    ++failures;
                    EXPECT_TRUE(isDamageText(algorithm, failure))
                        << "round " << round << ": " << failure;
                } else if (algorithm == 2) {
                    EXPECT_EQ(out, content) << "round " << round;
                } else if (algorithm == 3) {
                    EXPECT_TRUE(out == content || out.empty()) << "round " << round;
                }
            }
            EXPECT_GT(failures, algorithm == 1 ? kRounds / 8 : kRounds / 2);
        }
    }
}

TEST(DecompressStream, Bzip2WithoutItsBlockSizeHeaderIsEmpty) {
    const Bytes bz = compress(3, sampleContent());

    struct Case {
        const char* name;
        std::uint8_t third;
        std::uint8_t fourth;
    };

    const std::vector<Case> cases = {
        {"not h", 'H', '9'},
        {"digit 0", 'h', '0'},
        {"not a digit", 'h', 'a'},
        {"colon after the digits", 'h', ':'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = bz;
        body[2] = c.third;
        body[3] = c.fourth;
        auto in = openDecompressed(CompressionAlgorithm::Bzip2, std::make_unique<OwnedInput>(body));
        EXPECT_TRUE(readAll(*in, 4096).empty());
    }
}

TEST(DecompressStream, UnknownAlgorithmFailsWhenOpened) {
    for (std::uint8_t algorithm : {4, 110, 255}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        try {
            static_cast<void>(openDecompressed(fromWire<CompressionAlgorithm>(algorithm),
                                               std::make_unique<OwnedInput>(Bytes{0x00})));
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::OpenPgp);
            EXPECT_EQ(failure.message(),
                      "can't recognise compression algorithm: " + std::to_string(algorithm));
        }
    }
}

}  // namespace
}  // namespace platform::openpgp
