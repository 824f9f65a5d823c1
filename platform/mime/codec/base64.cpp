#include "platform/mime/codec/base64.h"

#include "platform/failure.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform::mime {

namespace {

constexpr std::size_t kInputCapacity = std::size_t{64} * 1024;
constexpr std::size_t kRecent = 10;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet of each octet, -1 outside the alphabet ("=" included: it is handled apart).
constexpr std::array<int, 256> kSextet = [] {
    std::array<int, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}();

// The sextet of each octet already shifted to its place in a quantum, so that a quantum is four
// lookups and three ORs; octets outside the alphabet set bit 24.
struct ShiftedTables {
    std::uint32_t at[4][256];
};

constexpr std::uint32_t kInvalid = 1u << 24;

constexpr ShiftedTables kShifted = [] {
    ShiftedTables tables{};
    for (int place = 0; place < 4; ++place) {
        for (int c = 0; c < 256; ++c) {
            int v = kSextet[static_cast<std::size_t>(c)];
            tables.at[place][c] =
                v < 0 ? kInvalid : static_cast<std::uint32_t>(v) << (18 - 6 * place);
        }
    }
    return tables;
}();

const char* const kPrefix = "BASE64Decoder: Error in encoded stream: ";

}  // namespace

Base64Decoder::Base64Decoder(std::unique_ptr<io::InputStream> raw, bool quoting)
    : raw_(std::move(raw)), quoting_(quoting), in_(new std::uint8_t[kInputCapacity]) {}

Base64Decoder::~Base64Decoder() = default;

bool Base64Decoder::refill(std::size_t wanted) {
    // Keep the tail of the block being dropped: a fault report shows the last characters read.
    std::uint8_t joined[2 * kRecent];
    std::size_t fromBlock = std::min(inEnd_, kRecent);
    std::size_t keep = std::min(historyLen_, kRecent - fromBlock);
    std::copy(history_ + historyLen_ - keep, history_ + historyLen_, joined);
    std::copy(in_.get() + inEnd_ - fromBlock, in_.get() + inEnd_, joined + keep);
    historyLen_ = keep + fromBlock;
    std::copy(joined, joined + historyLen_, history_);
    consumedBefore_ += inEnd_;
    inPos_ = inEnd_ = 0;

    std::size_t n = raw_->read({in_.get(), std::clamp<std::size_t>(wanted, 4, kInputCapacity)});
    if (n == 0) {
        rawEnded_ = true;
        return false;
    }
    inEnd_ = n;
    return true;
}

std::string Base64Decoder::recentCharacters() const {
    std::uint64_t total = consumedBefore_ + inPos_;
    if (total == 0) {
        return {};
    }
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(total, kRecent));
    std::uint8_t last[kRecent];
    std::size_t fromBlock = std::min(inPos_, count);
    std::size_t fromHistory = count - fromBlock;
    std::copy(history_ + historyLen_ - fromHistory, history_ + historyLen_, last);
    std::copy(in_.get() + inPos_ - fromBlock, in_.get() + inPos_, last + fromHistory);

    std::string text = ", the " + std::to_string(count) + " most recent characters were: \"";
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t c = last[i];
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += '\\';
            text += std::to_string(c);
        }
    }
    text += '"';
    return text;
}

void Base64Decoder::fault(const char* what) {
    failure_ = kPrefix + std::string(what) + (quoting_ ? recentCharacters() : std::string());
}

std::size_t Base64Decoder::decode(std::span<std::uint8_t> out) {
    std::uint8_t* dst = out.data();
    std::uint8_t* const end = dst + out.size();
    const std::uint8_t* p = in_.get() + inPos_;
    const std::uint8_t* const e = in_.get() + inEnd_;
    auto emit = [&](std::uint8_t octet) {
        if (dst < end) {
            *dst++ = octet;
        } else {
            spill_[spillEnd_++] = octet;
        }
    };

    while (p < e && dst < end) {
        if (valid_ == 0 && padNeeded_ == 0) {
            while (e - p >= 4 && end - dst >= 3) {
                std::uint32_t v = kShifted.at[0][p[0]] | kShifted.at[1][p[1]] |
                                  kShifted.at[2][p[2]] | kShifted.at[3][p[3]];
                if (v >= kInvalid) {
                    break;
                }
                dst[0] = static_cast<std::uint8_t>(v >> 16);
                dst[1] = static_cast<std::uint8_t>(v >> 8);
                dst[2] = static_cast<std::uint8_t>(v);
                dst += 3;
                p += 4;
            }
            if (p == e || dst == end) {
                break;
            }
        }
        std::uint8_t ch = *p++;
        int v = kSextet[ch];
        if (padNeeded_ != 0) {
            if (ch == '=') {
                padNeeded_ = 0;
                emit(static_cast<std::uint8_t>(bits_ >> 4));
                bits_ = 0;
            } else if (v >= 0) {
                inPos_ = static_cast<std::size_t>(p - in_.get());
                fault("found valid base64 character after a padding character (=)");
                break;
            }
            continue;
        }
        if (v >= 0) {
            bits_ = bits_ << 6 | static_cast<std::uint32_t>(v);
            if (++valid_ == 4) {
                emit(static_cast<std::uint8_t>(bits_ >> 16));
                emit(static_cast<std::uint8_t>(bits_ >> 8));
                emit(static_cast<std::uint8_t>(bits_));
                valid_ = 0;
                bits_ = 0;
            }
        } else if (ch == '=') {
            if (valid_ < 2) {
                inPos_ = static_cast<std::size_t>(p - in_.get());
                std::string what = "needed at least 2 valid base64 characters, but only got " +
                                   std::to_string(valid_) + " before padding character (=)";
                fault(what.c_str());
                break;
            }
            if (valid_ == 3) {
                emit(static_cast<std::uint8_t>(bits_ >> 10));
                emit(static_cast<std::uint8_t>(bits_ >> 2));
                bits_ = 0;
            } else {
                // "xy=" yields its octet only once the second "=" confirms the quantum.
                padNeeded_ = 1;
            }
            valid_ = 0;
        }
    }
    inPos_ = static_cast<std::size_t>(p - in_.get());
    return static_cast<std::size_t>(dst - out.data());
}

std::size_t Base64Decoder::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (spillPos_ < spillEnd_) {
        std::size_t n = 0;
        while (spillPos_ < spillEnd_ && n < out.size()) {
            out[n++] = spill_[spillPos_++];
        }
        return n;
    }
    spillPos_ = spillEnd_ = 0;
    for (;;) {
        if (failure_) {
            throw Failure(FailureKind::Io, *failure_);
        }
        if (inPos_ == inEnd_) {
            // About 4/3 of the request, plus room for the line breaks between 76-character lines.
            std::size_t wanted = (out.size() / 3 + 1) * 4 + out.size() / 28 + 2;
            if (rawEnded_ || !refill(wanted)) {
                if (padNeeded_ != 0) {
                    fault("hit EOF while looking for padding characters (=)");
                } else if (valid_ != 0) {
                    std::string what = "needed 4 valid base64 characters but only got " +
                                       std::to_string(valid_) + " before EOF";
                    fault(what.c_str());
                }
                if (failure_) {
                    throw Failure(FailureKind::Io, *failure_);
                }
                return 0;
            }
        }
        std::size_t n = decode(out);
        if (n != 0) {
            return n;
        }
    }
}

namespace {

constexpr std::size_t kStage = std::size_t{16} * 1024;

inline void putQuantum(const std::uint8_t* q, std::uint8_t* dst) {
    std::uint32_t v = static_cast<std::uint32_t>(q[0] << 16 | q[1] << 8 | q[2]);
    dst[0] = static_cast<std::uint8_t>(kAlphabet[v >> 18]);
    dst[1] = static_cast<std::uint8_t>(kAlphabet[(v >> 12) & 63]);
    dst[2] = static_cast<std::uint8_t>(kAlphabet[(v >> 6) & 63]);
    dst[3] = static_cast<std::uint8_t>(kAlphabet[v & 63]);
}

}  // namespace

void Base64Encoder::put(const std::uint8_t* quantum, std::size_t n, std::uint8_t*& dst) {
    std::uint8_t q[3] = {
        quantum[0], n > 1 ? quantum[1] : std::uint8_t{0}, n > 2 ? quantum[2] : std::uint8_t{0}};
    putQuantum(q, dst);
    if (n < 3) {
        dst[3] = '=';
        if (n < 2) {
            dst[2] = '=';
        }
    }
    dst += 4;
    column_ += 4;
    if (column_ == 76) {
        *dst++ = '\r';
        *dst++ = '\n';
        column_ = 0;
    }
}

void Base64Encoder::write(std::span<const std::uint8_t> data) {
    std::uint8_t stage[kStage];
    std::uint8_t* dst = stage;
    const std::uint8_t* p = data.data();
    const std::uint8_t* const e = p + data.size();

    if (carryLen_ != 0) {
        while (carryLen_ < 2 && p < e) {
            carry_[carryLen_++] = *p++;
        }
        if (p == e) {
            return;
        }
        std::uint8_t q[3] = {carry_[0], carry_[1], *p++};
        carryLen_ = 0;
        put(q, 3, dst);
    }
    while (e - p >= 3) {
        if (stage + kStage - dst < 80) {
            out_.write({stage, static_cast<std::size_t>(dst - stage)});
            dst = stage;
        }
        if (column_ == 0 && e - p >= 57) {
            // A whole line: 19 quanta and its line break.
            for (int i = 0; i < 19; ++i) {
                putQuantum(p, dst);
                p += 3;
                dst += 4;
            }
            *dst++ = '\r';
            *dst++ = '\n';
        } else {
            put(p, 3, dst);
            p += 3;
        }
    }
    while (p < e) {
        carry_[carryLen_++] = *p++;
    }
    if (dst != stage) {
        out_.write({stage, static_cast<std::size_t>(dst - stage)});
    }
}

void Base64Encoder::finish() {
    if (carryLen_ == 0) {
        return;
    }
    std::uint8_t stage[8];
    std::uint8_t* dst = stage;
    put(carry_, carryLen_, dst);
    carryLen_ = 0;
    out_.write({stage, static_cast<std::size_t>(dst - stage)});
}

void encodeBase64(std::span<const std::uint8_t> data, io::OutputStream& out) {
    Base64Encoder encoder(out);
    encoder.write(data);
    encoder.finish();
}

void encodeBase64(io::InputStream& in, io::OutputStream& out) {
    Base64Encoder encoder(out);
    std::vector<std::uint8_t> block(std::size_t{48} * 1024);
    while (std::size_t n = in.read(block)) {
        encoder.write({block.data(), n});
    }
    encoder.finish();
}

}  // namespace platform::mime
