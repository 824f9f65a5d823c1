#include "platform/io/gather_output.h"

namespace platform::io {

namespace {
// Views shorter than this are cheaper to copy than to keep as a piece of their own.
constexpr std::size_t kSmallView = 4096;
}  // namespace

void GatherOutput::write(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return;
    }
    if (pieces_.empty() || pieces_.back().view != nullptr) {
        pieces_.push_back({nullptr, owned_.size(), 0});
    }
    owned_.write(data);
    pieces_.back().length += data.size();
    size_ += data.size();
}

void GatherOutput::write(std::string_view text) {
    write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void GatherOutput::writeView(std::span<const std::uint8_t> data) {
    if (data.size() < kSmallView) {
        write(data);
        return;
    }
    pieces_.push_back({data.data(), 0, data.size()});
    size_ += data.size();
}

std::vector<std::span<const std::uint8_t>> GatherOutput::pieces() const {
    std::vector<std::span<const std::uint8_t>> out;
    out.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        const std::uint8_t* start =
            piece.view != nullptr ? piece.view : owned_.data() + piece.offset;
        out.emplace_back(start, piece.length);
    }
    return out;
}

}  // namespace platform::io
