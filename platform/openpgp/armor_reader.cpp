#include "platform/openpgp/armor_reader.h"

#include "platform/failure.h"
#include "platform/openpgp/radix64.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::openpgp {

namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr std::string_view kClearSignedHeader = "-----BEGIN PGP SIGNED MESSAGE-----";
// Only enough of the header line is kept to compare it with the clear-signed header.
constexpr std::size_t kKeptHeaderChars = 64;

[[noreturn]] void armorFail(const char* text) {
    fail(FailureKind::OpenPgp, text);
}

// Each digit's value already shifted into its place in the 24-bit group, with the top bit set
// for every character that is not a digit: four lookups and three ORs decode a group, and one
// test tells whether all four were digits.
using GroupTable = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr GroupTable makeGroupTable() {
    GroupTable t{};
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t k = 0; k < 4; ++k) {
        for (auto& v : t[k]) {
            v = 0x80000000u;
        }
        for (std::uint32_t i = 0; i < 64; ++i) {
            t[k][static_cast<std::uint8_t>(kDigits[i])] = i << (18 - 6 * k);
        }
    }
    return t;
}

constexpr GroupTable kGroup = makeGroupTable();

// The group's three octets, most significant first, and one octet of scratch behind them.
inline void storeGroup(std::uint8_t* out, std::uint32_t group) {
    std::uint32_t octets = group << 8;
    if constexpr (std::endian::native == std::endian::little) {
        octets = __builtin_bswap32(octets);
    }
    std::memcpy(out, &octets, 4);
}

// Decodes whole groups from [p, e) into at most `room` octets, passing over LF and CR LF line
// ends between groups; stops at anything else that is not a digit (a group split by a line
// end, white space, "=", "-"), which the caller takes character by character. Returns the
// octets written and leaves p at the first character not taken.
std::size_t decodeGroups(const std::uint8_t*& p,
                         const std::uint8_t* e,
                         std::uint8_t* out,
                         std::size_t room) {
    std::uint8_t* o = out;
    std::uint8_t* const oe = out + room;
    for (;;) {
        // Two groups a round, each stored as four octets whose last the next store overwrites.
        while (e - p >= 8 && oe - o >= 8) {
            std::uint32_t v = kGroup[0][p[0]] | kGroup[1][p[1]] | kGroup[2][p[2]] | kGroup[3][p[3]];
            std::uint32_t w = kGroup[0][p[4]] | kGroup[1][p[5]] | kGroup[2][p[6]] | kGroup[3][p[7]];
            if (((v | w) & 0x80000000u) != 0) {
                break;
            }
            storeGroup(o, v);
            storeGroup(o + 3, w);
            o += 6;
            p += 8;
        }
        while (e - p >= 4 && oe - o >= 3) {
            std::uint32_t v = kGroup[0][p[0]] | kGroup[1][p[1]] | kGroup[2][p[2]] | kGroup[3][p[3]];
            if ((v & 0x80000000u) != 0) {
                break;
            }
            o[0] = static_cast<std::uint8_t>(v >> 16);
            o[1] = static_cast<std::uint8_t>(v >> 8);
            o[2] = static_cast<std::uint8_t>(v);
            o += 3;
            p += 4;
        }
        if (p != e && *p == '\n') {
            ++p;
        } else if (e - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            p += 2;
        } else {
            break;
        }
        if (e - p < 4 || oe - o < 3) {
            break;
        }
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace

ArmorReader::ArmorReader(std::unique_ptr<io::InputStream> inner)
    : inner_(std::move(inner)), buffer_(kBufferSize) {
    readHeader();
}

bool ArmorReader::fill() {
    if (pos_ < end_) {
        return true;
    }
    if (eof_) {
        return false;
    }
    pos_ = 0;
    end_ = inner_->read(buffer_.span());
    if (end_ == 0) {
        eof_ = true;
        return false;
    }
    return true;
}

int ArmorReader::getChar() {
    if (!fill()) {
        return -1;
    }
    return buffer_[pos_++];
}

int ArmorReader::peekChar() {
    if (!fill()) {
        return -1;
    }
    return buffer_[pos_];
}

bool ArmorReader::readLine(std::string* text, bool* blank) {
    for (;;) {
        int c = getChar();
        if (c < 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (c == '\r') {
            if (peekChar() == '\n') {
                ++pos_;
            }
            return true;
        }
        // Trimming as for header lines: every control character and SP counts as white space.
        if (c > ' ') {
            *blank = false;
        }
        if (text != nullptr && text->size() < kKeptHeaderChars) {
            text->push_back(static_cast<char>(c));
        }
    }
}

void ArmorReader::readHeader() {
    bool atLineStart = true;
    for (;;) {
        int c = getChar();
        if (c < 0) {
            return;  // no armor: no octets
        }
        if (atLineStart && c == '-') {
            break;
        }
        atLineStart = c == '\r' || c == '\n';
    }
    armorFound_ = true;
    std::string headerLine = "-";
    bool blank = false;
    if (!readLine(&headerLine, &blank)) {
        return;
    }
    for (;;) {
        blank = true;
        bool ended = readLine(nullptr, &blank);
        if (blank && ended) {
            break;
        }
        if (!ended) {
            // The content ended inside the armor headers: there is no data, and the end of
            // the content ends it silently.
            return;
        }
    }
    state_ = headerLine == kClearSignedHeader ? State::ClearText : State::Data;
}

void ArmorReader::readChecksum() {
    std::array<std::uint8_t, 4> digits{};
    std::size_t count = 0;
    std::size_t pads = 0;
    while (count < 4) {
        int c = getChar();
        if (c < 0) {
            armorFail("no crc found in armored message.");
        }
        std::int8_t cls = radix64::kDecode[static_cast<std::uint8_t>(c)];
        if (cls == radix64::kSkip) {
            continue;
        }
        if (cls >= 0 && pads == 0) {
            digits[count++] = static_cast<std::uint8_t>(cls);
        } else if (cls == radix64::kPad) {
            ++pads;
            digits[count++] = 0;
        } else {
            armorFail("no crc found in armored message.");
        }
    }
    if (pads != 0) {
        armorFail("no crc found in armored message.");
    }
    std::uint32_t stored = (std::uint32_t{digits[0]} << 18) | (std::uint32_t{digits[1]} << 12) |
                           (std::uint32_t{digits[2]} << 6) | digits[3];
    if (stored != crc_.value()) {
        armorFail("crc check failed in armored message.");
    }
}

std::size_t ArmorReader::readClearText(std::span<std::uint8_t> out) {
    if (pos_ < end_) {
        std::size_t n = std::min(out.size(), end_ - pos_);
        std::memcpy(out.data(), buffer_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    if (eof_) {
        return 0;
    }
    std::size_t n = inner_->read(out);
    if (n == 0) {
        eof_ = true;
    }
    return n;
}

std::size_t ArmorReader::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (state_ == State::ClearText) {
        return readClearText(out);
    }
    std::uint8_t* dst = out.data();
    const std::size_t cap = out.size();
    std::size_t n = 0;
    while (pendingPos_ < pendingLen_ && n < cap) {
        dst[n++] = pending_[pendingPos_++];
    }
    std::size_t crcFrom = 0;
    const auto& dec = radix64::kDecode;
    while (n < cap && state_ == State::Data) {
        if (!fill()) {
            if (groupLen_ != 0) {
                armorFail("unexpected end of file in armored stream.");
            }
            state_ = State::Done;
            break;
        }
        if (groupLen_ == 0) {
            // Whole groups of four digits straight from the buffer, and the line ends between
            // them: the common case of a data line.
            const std::uint8_t* p = buffer_.data() + pos_;
            const std::uint8_t* e = buffer_.data() + end_;
            n += decodeGroups(p, e, dst + n, cap - n);
            pos_ = static_cast<std::size_t>(p - buffer_.data());
            if (n == cap || pos_ == end_) {
                continue;
            }
        }
        std::uint8_t ch = buffer_[pos_++];
        std::int8_t cls = dec[ch];
        if (cls == radix64::kSkip) {
            continue;
        }
        if (cls >= 0) {
            if (padCount_ != 0) {
                armorFail("invalid character in armored message.");
            }
            group_[groupLen_++] = static_cast<std::uint8_t>(cls);
        } else if (cls == radix64::kPad) {
            if (groupLen_ == 0) {
                crc_.update(out.subspan(crcFrom, n - crcFrom));
                crcFrom = n;
                readChecksum();
                state_ = State::Done;
                break;
            }
            if (groupLen_ < 2) {
                armorFail("invalid character in armored message.");
            }
            group_[groupLen_++] = 0;
            ++padCount_;
        } else if (cls == radix64::kDash && groupLen_ == 0) {
            // The tail line: reached only when no checksum came before it.
            armorFail("crc check not found.");
        } else {
            armorFail("invalid character in armored message.");
        }
        if (groupLen_ == 4) {
            std::uint32_t v = (std::uint32_t{group_[0]} << 18) | (std::uint32_t{group_[1]} << 12) |
                              (std::uint32_t{group_[2]} << 6) | group_[3];
            std::array<std::uint8_t, 3> octets = {static_cast<std::uint8_t>(v >> 16),
                                                  static_cast<std::uint8_t>(v >> 8),
                                                  static_cast<std::uint8_t>(v)};
            std::size_t count = 3 - padCount_;
            std::size_t i = 0;
            for (; i < count && n < cap; ++i) {
                dst[n++] = octets[i];
            }
            pendingPos_ = 0;
            pendingLen_ = 0;
            for (; i < count; ++i) {
                pending_[pendingLen_++] = octets[i];
            }
            groupLen_ = 0;
            padCount_ = 0;
        }
    }
    crc_.update(out.subspan(crcFrom, n - crcFrom));
    return n;
}

}  // namespace platform::openpgp
