#include "platform/mime/codec/quoted_printable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform::mime {

namespace {

constexpr std::size_t kInputCapacity = std::size_t{64} * 1024;

// Value of a hexadecimal digit, -1 for any other octet.
constexpr std::array<std::int8_t, 256> kHex = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<std::int8_t>(i);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        table['A' + i] = static_cast<std::int8_t>(10 + i);
        table['a' + i] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

// Octets that end a run of the decoder's fast path.
constexpr std::array<bool, 256> kDecodeStop = [] {
    std::array<bool, 256> table{};
    table['='] = table['\r'] = table['\n'] = true;
    return table;
}();

inline bool isWhite(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

}  // namespace

QuotedPrintableDecoder::QuotedPrintableDecoder(std::unique_ptr<io::InputStream> raw)
    : raw_(std::move(raw)), in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputCapacity)) {}

QuotedPrintableDecoder::~QuotedPrintableDecoder() = default;

std::size_t QuotedPrintableDecoder::decode(std::span<std::uint8_t> out) {
    std::uint8_t* dst = out.data();
    std::uint8_t* const end = dst + out.size();
    const std::uint8_t* p = in_.get() + inPos_;
    const std::uint8_t* const e = in_.get() + inEnd_;
    auto emit = [&](std::uint8_t octet) {
        if (dst < end) {
            *dst++ = octet;
        } else {
            spill_.push_back(static_cast<char>(octet));
        }
    };
    auto emitWhite = [&] {
        for (char c : white_) {
            emit(static_cast<std::uint8_t>(c));
        }
        white_.clear();
    };

    while (p < e && dst < end) {
        if (state_ == State::Text) {
            // The common shapes, decided within the block: runs of text and white space up to
            // a line break or "=", and "=XX". Anything else goes through the state machine below.
            for (;;) {
                std::size_t room = static_cast<std::size_t>(end - dst);
                const std::uint8_t* limit =
                    e - p > static_cast<std::ptrdiff_t>(room) ? p + room : e;
                std::uint8_t* const runStart = dst;
                while (p < limit && !kDecodeStop[*p]) {
                    *dst++ = *p++;
                }
                if (p == limit) {
                    // White space at the end of the run may yet end its line: leave it to the
                    // state machine.
                    while (dst > runStart && isWhite(dst[-1])) {
                        --dst;
                        --p;
                    }
                    break;
                }
                if (*p == '=') {
                    if (e - p >= 3 && kHex[p[1]] >= 0 && kHex[p[2]] >= 0) {
                        *dst++ = static_cast<std::uint8_t>(kHex[p[1]] << 4 | kHex[p[2]]);
                        p += 3;
                        continue;
                    }
                    break;
                }
                // A line break: the white space before it, all copied by this run, goes.
                while (dst > runStart && isWhite(dst[-1])) {
                    --dst;
                }
                *dst++ = *p++;
            }
            if (p == e || dst == end) {
                break;
            }
        }
        std::uint8_t c = *p++;
        // A octet that ends a malformed sequence is taken again as plain text.
        for (bool again = true; again;) {
            again = false;
            switch (state_) {
                case State::Text:
                    if (isWhite(c)) {
                        white_.push_back(static_cast<char>(c));
                        state_ = State::Space;
                    } else if (c == '=') {
                        state_ = State::Equals;
                    } else {
                        emit(c);
                    }
                    break;
                case State::Space:
                    if (isWhite(c)) {
                        white_.push_back(static_cast<char>(c));
                    } else if (c == '\r' || c == '\n') {
                        white_.clear();
                        emit(c);
                        state_ = State::Text;
                    } else {
                        emitWhite();
                        state_ = State::Text;
                        again = true;
                    }
                    break;
                case State::Equals:
                    if (kHex[c] >= 0) {
                        hex_ = c;
                        state_ = State::EqualsHex;
                    } else if (c == '\n') {
                        state_ = State::Text;
                    } else if (c == '\r') {
                        state_ = State::SoftCr;
                    } else if (isWhite(c)) {
                        white_.push_back(static_cast<char>(c));
                        state_ = State::EqualsSpace;
                    } else {
                        emit('=');
                        state_ = State::Text;
                        again = true;
                    }
                    break;
                case State::EqualsHex:
                    if (kHex[c] >= 0) {
                        emit(static_cast<std::uint8_t>(kHex[hex_] << 4 | kHex[c]));
                        state_ = State::Text;
                    } else {
                        emit('=');
                        emit(hex_);
                        state_ = State::Text;
                        again = true;
                    }
                    break;
                case State::EqualsSpace:
                    if (isWhite(c)) {
                        white_.push_back(static_cast<char>(c));
                    } else if (c == '\r') {
                        white_.clear();
                        state_ = State::SoftCr;
                    } else if (c == '\n') {
                        white_.clear();
                        state_ = State::Text;
                    } else {
                        emit('=');
                        emitWhite();
                        state_ = State::Text;
                        again = true;
                    }
                    break;
                case State::SoftCr:
                    state_ = State::Text;
                    if (c != '\n') {
                        again = true;
                    }
                    break;
            }
        }
    }
    inPos_ = static_cast<std::size_t>(p - in_.get());
    return static_cast<std::size_t>(dst - out.data());
}

void QuotedPrintableDecoder::finishAtEnd(std::span<std::uint8_t> out, std::size_t& produced) {
    // Trailing white space and a final "=" (a soft break before the end) vanish; a lone digit
    // after "=" is malformed and kept.
    if (state_ == State::EqualsHex) {
        spill_.push_back('=');
        spill_.push_back(static_cast<char>(hex_));
    }
    white_.clear();
    state_ = State::Text;
    while (spillPos_ < spill_.size() && produced < out.size()) {
        out[produced++] = static_cast<std::uint8_t>(spill_[spillPos_++]);
    }
}

std::size_t QuotedPrintableDecoder::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (spillPos_ < spill_.size()) {
        std::size_t n = std::min(out.size(), spill_.size() - spillPos_);
        std::memcpy(out.data(), spill_.data() + spillPos_, n);
        spillPos_ += n;
        return n;
    }
    spill_.clear();
    spillPos_ = 0;
    for (;;) {
        if (inPos_ == inEnd_) {
            std::size_t n = 0;
            if (!rawEnded_) {
                n = raw_->read(
                    {in_.get(), std::clamp<std::size_t>(out.size(), 16, kInputCapacity)});
            }
            if (n == 0) {
                rawEnded_ = true;
                std::size_t produced = 0;
                finishAtEnd(out, produced);
                return produced;
            }
            inPos_ = 0;
            inEnd_ = n;
        }
        std::size_t n = decode(out);
        if (n != 0) {
            return n;
        }
    }
}

namespace {

constexpr std::size_t kStage = std::size_t{16} * 1024;
constexpr std::size_t kLineLimit = 75;  // characters before the soft break's "="
constexpr char kHexDigits[] = "0123456789ABCDEF";

enum : std::uint8_t { kLiteral, kWhite, kCr, kLf, kEscape };

constexpr std::array<std::uint8_t, 256> kEncodeClass = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kEscape);
    for (std::size_t c = 33; c <= 126; ++c) {
        table[c] = kLiteral;
    }
    table['='] = kEscape;
    table[' '] = table['\t'] = kWhite;
    table['\r'] = kCr;
    table['\n'] = kLf;
    return table;
}();

}  // namespace

void QuotedPrintableEncoder::write(std::span<const std::uint8_t> data) {
    std::uint8_t stage[kStage];
    std::uint8_t* dst = stage;
    // Locals, not members, in the loop: stores through dst may alias any member.
    std::size_t column = column_;
    int white = white_;
    bool afterCr = afterCr_;
    auto softBreakFor = [&](std::size_t width) {
        if (column + width > kLineLimit) {
            *dst++ = '=';
            *dst++ = '\r';
            *dst++ = '\n';
            column = 0;
        }
        column += width;
    };
    auto literal = [&](std::uint8_t c) {
        softBreakFor(1);
        *dst++ = c;
    };
    auto escaped = [&](std::uint8_t c) {
        softBreakFor(3);
        *dst++ = '=';
        *dst++ = static_cast<std::uint8_t>(kHexDigits[c >> 4]);
        *dst++ = static_cast<std::uint8_t>(kHexDigits[c & 15]);
    };

    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const finish = begin + data.size();
    for (const std::uint8_t* p = begin; p < finish; ++p) {
        if (stage + kStage - dst < 16) {
            out_.write({stage, static_cast<std::size_t>(dst - stage)});
            dst = stage;
        }
        if (white < 0 && column < kLineLimit) {
            // Fast path: a run of printable octets, spaces and tabs that fits the line. Its last
            // octet is held back when it is white space: only the next octet tells whether it
            // ends the line.
            std::size_t room = std::min({kLineLimit - column,
                                         static_cast<std::size_t>(finish - p),
                                         static_cast<std::size_t>(stage + kStage - dst) - 16});
            const std::uint8_t* q = p;
            const std::uint8_t* const stop = p + room;
            while (q < stop && kEncodeClass[*q] <= kWhite) {
                ++q;
            }
            if (q > p && kEncodeClass[q[-1]] == kWhite) {
                --q;
            }
            if (q > p) {
                std::size_t n = static_cast<std::size_t>(q - p);
                std::memcpy(dst, p, n);
                dst += n;
                column += n;
                afterCr = false;
                p = q - 1;  // the loop steps past it
                continue;
            }
        }
        std::uint8_t c = *p;
        std::uint8_t cls = kEncodeClass[c];
        if (white >= 0) {
            auto w = static_cast<std::uint8_t>(white);
            white = -1;
            if (cls == kCr || cls == kLf) {
                escaped(w);
            } else {
                literal(w);
            }
        }
        switch (cls) {
            case kLiteral:
                literal(c);
                afterCr = false;
                break;
            case kWhite:
                white = c;
                afterCr = false;
                break;
            case kCr:
                *dst++ = '\r';
                *dst++ = '\n';
                column = 0;
                afterCr = true;
                break;
            case kLf:
                if (!afterCr) {
                    *dst++ = '\r';
                    *dst++ = '\n';
                    column = 0;
                }
                afterCr = false;
                break;
            default:
                escaped(c);
                afterCr = false;
                break;
        }
    }
    column_ = column;
    white_ = white;
    afterCr_ = afterCr;
    if (dst != stage) {
        out_.write({stage, static_cast<std::size_t>(dst - stage)});
    }
}

void QuotedPrintableEncoder::finish() {
    if (white_ < 0) {
        return;
    }
    std::uint8_t stage[8];
    std::size_t n = 0;
    if (column_ + 3 > kLineLimit) {
        stage[n++] = '=';
        stage[n++] = '\r';
        stage[n++] = '\n';
    }
    auto w = static_cast<std::uint8_t>(white_);
    stage[n++] = '=';
    stage[n++] = static_cast<std::uint8_t>(kHexDigits[w >> 4]);
    stage[n++] = static_cast<std::uint8_t>(kHexDigits[w & 15]);
    white_ = -1;
    column_ = 0;
    out_.write({stage, n});
}

void encodeQuotedPrintable(std::span<const std::uint8_t> data, io::OutputStream& out) {
    QuotedPrintableEncoder encoder(out);
    encoder.write(data);
    encoder.finish();
}

void encodeQuotedPrintable(io::InputStream& in, io::OutputStream& out) {
    QuotedPrintableEncoder encoder(out);
    std::vector<std::uint8_t> block(std::size_t{64} * 1024);
    while (std::size_t n = in.read(block)) {
        encoder.write({block.data(), n});
    }
    encoder.finish();
}

}  // namespace platform::mime
