#include "platform/openpgp/armor_reader.h"

#include "platform/core/failure.h"

#include <array>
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

ArmorReader::ArmorReader(std::unique_ptr<io::InputStream> inner, Checksum checksum)
    : inner_(std::move(inner)), buffer_(kBufferSize), checksum_(checksum) {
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
    // One quantum of four digits behind the "=" (RFC 4880 §6.1); a padded one is no checksum.
    using codec::radix64::Stop;
    codec::radix64::Decoder decoder(codec::radix64::Others::WhiteSpaceOnly);
    std::array<std::uint8_t, 3> octets{};
    for (;;) {
        if (!fill()) {
            armorFail("no crc found in armored message.");
        }
        codec::radix64::Step step = decoder.step({buffer_.data() + pos_, end_ - pos_}, octets);
        pos_ += step.consumed;
        if (step.produced != 0) {
            if (step.produced != 3) {
                armorFail("no crc found in armored message.");
            }
            break;
        }
        if (step.stop != Stop::InputEnd) {
            armorFail("no crc found in armored message.");
        }
    }
    std::uint32_t stored =
        std::uint32_t{octets[0]} << 16 | std::uint32_t{octets[1]} << 8 | octets[2];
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

std::size_t ArmorReader::decodeInto(std::span<std::uint8_t> out) {
    using codec::radix64::Stop;
    std::size_t n = 0;
    while (state_ == State::Data && out.size() - n >= 3) {
        if (!fill()) {
            if (decoder_.finish() != codec::radix64::End::Complete) {
                armorFail("unexpected end of file in armored stream.");
            }
            state_ = State::Done;
            break;
        }
        codec::radix64::Step step =
            decoder_.step({buffer_.data() + pos_, end_ - pos_}, out.subspan(n));
        pos_ += step.consumed;
        crc_.update(out.subspan(n, step.produced));
        n += step.produced;
        switch (step.stop) {
            case Stop::InputEnd:
            case Stop::OutputFull:
                break;
            case Stop::PadTooEarly:
                if (decoder_.digits() != 0) {
                    armorFail("invalid character in armored message.");
                }
                readChecksum();
                state_ = State::Done;
                break;
            case Stop::InvalidCharacter:
                if (buffer_[pos_ - 1] == '-' && decoder_.digits() == 0) {
                    // The tail line: reached only when no checksum came before it.
                    if (checksum_ == Checksum::Required) {
                        armorFail("crc check not found.");
                    }
                    state_ = State::Done;
                    break;
                }
                armorFail("invalid character in armored message.");
            case Stop::DigitAfterPad:
                armorFail("invalid character in armored message.");
        }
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
    if (spillPos_ == spillLen_) {
        if (out.size() >= spill_.size()) {
            return decodeInto(out);
        }
        spillPos_ = 0;
        spillLen_ = decodeInto(spill_);
    }
    std::size_t n = std::min(out.size(), spillLen_ - spillPos_);
    std::memcpy(out.data(), spill_.data() + spillPos_, n);
    spillPos_ += n;
    return n;
}

}  // namespace platform::openpgp
