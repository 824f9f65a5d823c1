#include "platform/mime/codec/base64.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace platform::mime {

namespace {

constexpr std::size_t kInputCapacity = std::size_t{64} * 1024;
constexpr std::size_t kRecent = 10;

const char* const kPrefix = "BASE64Decoder: Error in encoded stream: ";

}  // namespace

Base64Decoder::Base64Decoder(std::unique_ptr<io::InputStream> raw, bool quoting)
    : raw_(std::move(raw))
    , quoting_(quoting)
    , in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputCapacity)) {}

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

void Base64Decoder::fault(const std::string& what) {
    failure_ = kPrefix + what + (quoting_ ? recentCharacters() : std::string());
}

std::size_t Base64Decoder::takeSpill(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), spillEnd_ - spillPos_);
    std::copy(spill_ + spillPos_, spill_ + spillPos_ + n, out.data());
    spillPos_ += n;
    return n;
}

std::size_t Base64Decoder::decode(std::span<std::uint8_t> out) {
    using codec::radix64::Stop;
    const bool small = out.size() < 3;
    std::span<std::uint8_t> target = small ? std::span<std::uint8_t>(spill_) : out;
    codec::radix64::Step step = decoder_.step({in_.get() + inPos_, inEnd_ - inPos_}, target);
    inPos_ += step.consumed;
    switch (step.stop) {
        case Stop::InputEnd:
        case Stop::OutputFull:
        case Stop::InvalidCharacter:  // not with Others::Skipped
            break;
        case Stop::PadTooEarly:
            fault("needed at least 2 valid base64 characters, but only got " +
                  std::to_string(decoder_.digits()) + " before padding character (=)");
            break;
        case Stop::DigitAfterPad:
            fault("found valid base64 character after a padding character (=)");
            break;
    }
    if (!small) {
        return step.produced;
    }
    spillPos_ = 0;
    spillEnd_ = step.produced;
    return takeSpill(out);
}

std::size_t Base64Decoder::read(std::span<std::uint8_t> out) {
    using codec::radix64::End;
    if (out.empty()) {
        return 0;
    }
    if (spillPos_ < spillEnd_) {
        return takeSpill(out);
    }
    for (;;) {
        if (failure_) {
            throw Failure(FailureKind::Io, *failure_);
        }
        if (inPos_ == inEnd_) {
            // About 4/3 of the request, plus room for the line breaks between 76-character lines.
            std::size_t wanted = (out.size() / 3 + 1) * 4 + out.size() / 28 + 2;
            if (rawEnded_ || !refill(wanted)) {
                switch (decoder_.finish()) {
                    case End::Complete:
                        break;
                    case End::MissingPad:
                        fault("hit EOF while looking for padding characters (=)");
                        break;
                    case End::OpenQuantum:
                        fault("needed 4 valid base64 characters but only got " +
                              std::to_string(decoder_.digits()) + " before EOF");
                        break;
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
// Input a step at most: its characters and line ends fit the stage.
constexpr std::size_t kStepOctets = std::size_t{8} * 1024;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

Base64Encoder::Base64Encoder(io::OutputStream& out) : out_(out), encoder_(76, kLineEnd) {}

void Base64Encoder::write(std::span<const std::uint8_t> data) {
    std::uint8_t stage[kStage];
    while (!data.empty()) {
        std::size_t take = std::min(data.size(), kStepOctets);
        std::size_t n = encoder_.step(data.first(take), stage);
        if (n != 0) {
            out_.write({stage, n});
        }
        data = data.subspan(take);
    }
}

void Base64Encoder::finish() {
    std::uint8_t stage[8];
    if (std::size_t n = encoder_.finish(stage)) {
        out_.write({stage, n});
    }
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
