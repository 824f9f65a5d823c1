#include "platform/io/peekable_input.h"

#include <algorithm>
#include <cstring>

namespace platform::io {

namespace {
constexpr std::size_t kChunk = 65536;
}

PeekableInput::PeekableInput(std::unique_ptr<InputStream> inner)
    : owned_(std::move(inner)), inner_(owned_.get()) {}

PeekableInput::PeekableInput(InputStream& inner) : inner_(&inner) {}

std::span<const std::uint8_t> PeekableInput::peek(std::size_t n) {
    if (end_ - pos_ >= n) {
        return {buffer_.data() + pos_, end_ - pos_};
    }
    if (pos_ != 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (buffer_.size() < n) {
        buffer_.resize(n < kChunk ? kChunk : n);
    }
    while (end_ < n) {
        std::size_t got = inner_->read(std::span(buffer_).subspan(end_));
        if (got == 0) {
            break;
        }
        end_ += got;
    }
    return {buffer_.data(), end_};
}

std::span<const std::uint8_t> PeekableInput::peekSome() {
    if (pos_ == end_) {
        return peek(1);
    }
    return {buffer_.data() + pos_, end_ - pos_};
}

void PeekableInput::skip(std::size_t n) {
    pos_ += n;
}

int PeekableInput::get() {
    if (pos_ == end_ && peek(1).empty()) {
        return -1;
    }
    return buffer_[pos_++];
}

std::size_t PeekableInput::read(std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    if (pos_ == end_) {
        // Large reads go straight through: no copy through the lookahead buffer.
        if (out.size() >= kChunk) {
            return inner_->read(out);
        }
        if (peek(1).empty()) {
            return 0;
        }
    }
    std::size_t n = std::min(out.size(), end_ - pos_);
    std::memcpy(out.data(), buffer_.data() + pos_, n);
    pos_ += n;
    return n;
}

}  // namespace platform::io
