#include "platform/openpgp/armor_reader.h"

#include "platform/failure.h"
#include "platform/openpgp/radix64.h"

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
            // Whole groups of four digits straight from the buffer: the common case of a line.
            const std::uint8_t* p = buffer_.data() + pos_;
            const std::uint8_t* e = buffer_.data() + end_;
            while (e - p >= 4 && cap - n >= 3) {
                int a = dec[p[0]];
                int b = dec[p[1]];
                int c = dec[p[2]];
                int d = dec[p[3]];
                if ((a | b | c | d) < 0) {
                    break;
                }
                std::uint32_t v =
                    (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                    (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
                dst[n] = static_cast<std::uint8_t>(v >> 16);
                dst[n + 1] = static_cast<std::uint8_t>(v >> 8);
                dst[n + 2] = static_cast<std::uint8_t>(v);
                n += 3;
                p += 4;
            }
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
