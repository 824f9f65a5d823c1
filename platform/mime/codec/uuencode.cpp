#include "platform/mime/codec/uuencode.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <cstring>

namespace platform::mime {

namespace {

constexpr std::size_t kInputCapacity = 4096;

inline std::uint8_t sextet(char c) {
    return static_cast<std::uint8_t>((static_cast<unsigned char>(c) - ' ') & 0x3F);
}

bool isDecimal(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

UuDecoder::UuDecoder(std::unique_ptr<io::InputStream> raw, bool quoting)
    : raw_(std::move(raw))
    , quoting_(quoting)
    , in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputCapacity)) {}

UuDecoder::~UuDecoder() = default;

void UuDecoder::fault(std::string message) {
    failure_ = std::move(message);
    throw Failure(FailureKind::Io, *failure_);
}

bool UuDecoder::readLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (inPos_ == inEnd_) {
            if (!rawEnded_) {
                inPos_ = 0;
                inEnd_ = raw_->read({in_.get(), kInputCapacity});
                rawEnded_ = inEnd_ == 0;
            }
            if (rawEnded_) {
                return any;
            }
        }
        const std::uint8_t* p = in_.get() + inPos_;
        const std::uint8_t* e = in_.get() + inEnd_;
        if (skipLf_) {
            skipLf_ = false;
            if (*p == '\n') {
                ++inPos_;
                continue;
            }
        }
        any = true;
        const std::uint8_t* stop = p;
        while (stop < e && *stop != '\n' && *stop != '\r') {
            ++stop;
        }
        line.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p));
        inPos_ = static_cast<std::size_t>(stop - in_.get());
        if (stop < e) {
            skipLf_ = *stop == '\r';
            ++inPos_;
            return true;
        }
    }
}

void UuDecoder::readBegin() {
    for (;;) {
        if (!readLine(line_)) {
            fault("UUDecoder: Missing begin");
        }
        if (line_.compare(0, 5, "begin") == 0) {
            break;
        }
    }
    std::string mode = line_.size() > 6 ? line_.substr(6, 3) : std::string();
    if (line_.size() < 9 || !isDecimal(mode)) {
        fault("UUDecoder: Error in mode: For input string: \"" + carried(mode) + "\"");
    }
    if (line_.size() <= 10) {
        fault(quoting_ ? "UUDecoder: Missing name: " + carried(line_)
                       : std::string("UUDecoder: Missing name"));
    }
    begun_ = true;
}

void UuDecoder::decodeLine() {
    for (;;) {
        if (!readLine(line_)) {
            fault("UUDecoder: Missing end at EOF");
        }
        if (line_ == "end") {
            ended_ = true;
            return;
        }
        if (line_.empty()) {
            continue;
        }
        if (static_cast<unsigned char>(line_[0]) < ' ') {
            fault("UUDecoder: Buffer format error");
        }
        std::size_t count = sextet(line_[0]);
        if (count == 0) {
            if (!readLine(line_) || line_ != "end") {
                fault("UUDecoder: Missing End after count 0 line");
            }
            ended_ = true;
            return;
        }
        if (line_.size() < (count * 8 + 5) / 6 + 1) {
            fault("UUDecoder: Short buffer error");
        }
        const char* s = line_.data() + 1;
        while (decoded_.size() < count) {
            std::uint8_t a = sextet(s[0]);
            std::uint8_t b = sextet(s[1]);
            decoded_.push_back(static_cast<char>(a << 2 | b >> 4));
            if (decoded_.size() < count) {
                std::uint8_t c = sextet(s[2]);
                decoded_.push_back(static_cast<char>((b << 4 | c >> 2) & 0xFF));
                if (decoded_.size() < count) {
                    decoded_.push_back(static_cast<char>((c << 6 | sextet(s[3])) & 0xFF));
                }
            }
            s += 4;
        }
        return;
    }
}

std::size_t UuDecoder::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (failure_) {
        throw Failure(FailureKind::Io, *failure_);
    }
    while (decodedPos_ == decoded_.size()) {
        if (ended_) {
            return 0;
        }
        decoded_.clear();
        decodedPos_ = 0;
        if (!begun_) {
            readBegin();
        }
        decodeLine();
    }
    std::size_t n = std::min(out.size(), decoded_.size() - decodedPos_);
    std::memcpy(out.data(), decoded_.data() + decodedPos_, n);
    decodedPos_ += n;
    return n;
}

}  // namespace platform::mime
