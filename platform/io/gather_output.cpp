/*
 * Records output as an ordered list of pieces and sends nothing until writeTo(). Text and small
 * views are copied into owned_, large views are kept by pointer, and deferred producers run during
 * writeTo() itself. Memory behind a large view must therefore stay valid and unchanged until then.
 * Pieces between two producers go out together in one writeAll() call.
 */
#include "platform/io/gather_output.h"

#include "platform/io/file_streams.h"

#include <algorithm>
#include <cstddef>

namespace platform::io {

namespace {

// Views shorter than this are cheaper to copy than to keep as a piece of their own.
constexpr std::size_t kSmallView = 4096;
// What a deferred producer's octets are collected to before each write.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Collects a producer's octets and writes them out a chunk at a time.
class ChunkedWriter final : public OutputStream {
  public:
    // The buffer never holds more than kChunk octets and clear() keeps its capacity, so this one
    // reservation serves for the writer's whole life.
    explicit ChunkedWriter(int fd) : fd_(fd) { buffer_.reserve(kChunk); }

    void write(std::span<const std::uint8_t> data) override {
        while (!data.empty()) {
            // With 1000000 octets held, a write of 100000 first takes 48576 to fill the chunk,
            // flushes it, and leaves 51424 buffered.
            std::size_t n = std::min(data.size(), kChunk - buffer_.size());
            buffer_.insert(
                buffer_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            data = data.subspan(n);
            if (buffer_.size() == kChunk) {
                flush();
            }
        }
    }

    void flush() {
        if (!buffer_.empty()) {
            writeAll(fd_, {std::span<const std::uint8_t>(buffer_)});
            buffer_.clear();
        }
    }

  private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

void GatherOutput::write(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return;
    }
    // Successive copied writes extend one piece. After a view or a producer a new one starts, or
    // the octets would come out ahead of it.
    if (pieces_.empty() || pieces_.back().view != nullptr || pieces_.back().deferred) {
        // An offset and not a pointer, because owned_ may move as it grows; octetsOf() turns it
        // into an address at writing time.
        pieces_.push_back({nullptr, owned_.size(), 0, nullptr});
    }
    owned_.write(data);
    pieces_.back().length += data.size();
}

void GatherOutput::write(std::string_view text) {
    write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void GatherOutput::writeView(std::span<const std::uint8_t> data) {
    if (data.size() < kSmallView) {
        write(data);
        return;
    }
    pieces_.push_back({data.data(), 0, data.size(), nullptr});
}

void GatherOutput::writeDeferred(std::shared_ptr<const DeferredOctets> octets) {
    pieces_.push_back({nullptr, 0, 0, std::move(octets)});
}

std::span<const std::uint8_t> GatherOutput::octetsOf(const Piece& piece) const {
    const std::uint8_t* start = piece.view != nullptr ? piece.view : owned_.data() + piece.offset;
    return {start, piece.length};
}

void GatherOutput::writeTo(int fd) const {
    std::vector<std::span<const std::uint8_t>> gathered;
    for (const Piece& piece : pieces_) {
        if (!piece.deferred) {
            gathered.push_back(octetsOf(piece));
            continue;
        }
        // What was gathered before the producer has to go out first to keep the order.
        writeAll(fd, gathered);
        gathered.clear();
        ChunkedWriter chunks(fd);
        piece.deferred->writeTo(chunks);
        // The writer's destructor does not flush, so without this call a last partial chunk would
        // be lost.
        chunks.flush();
    }
    writeAll(fd, gathered);
}

}  // namespace platform::io
