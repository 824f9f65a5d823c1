#include "platform/mime/header_reader.h"

#include "platform/core/failure.h"
#include "platform/io/peekable_input.h"

#include <cstring>
#include <string_view>

namespace platform::mime {

namespace {

// Joins physical lines into header entries. A header's name is taken from its whole joined text,
// so it is set only when the header is complete.
class BlockBuilder {
  public:
    // A non-empty line.
    void addLine(std::string_view line) {
        if (line.front() == ' ' || line.front() == '\t') {
            if (hasPending_) {
                pending_.append("\r\n");
                pending_.append(line);
                return;
            }
            // A continuation with nothing to continue starts an entry of its own, kept as it
            // stands: its octets are written back unchanged, and a signed entity must keep them.
        }
        flush();
        pending_.assign(line);
        hasPending_ = true;
    }

    HeaderList finish() {
        flush();
        return std::move(list_);
    }

  private:
    void flush() {
        if (hasPending_) {
            list_.append(HeaderEntry::fromLine(std::move(pending_)));
            pending_.clear();
            hasPending_ = false;
        }
    }

    HeaderList list_;
    // A plain string and a flag: g++ 12 at -O3 takes an optional<string> here for uninitialised.
    std::string pending_;
    bool hasPending_ = false;
};

const std::uint8_t* findLineBreak(const std::uint8_t* from, const std::uint8_t* end) noexcept {
    while (from != end && *from != '\n' && *from != '\r') {
        ++from;
    }
    return from;
}

std::string_view chars(const std::uint8_t* from, const std::uint8_t* to) noexcept {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

}  // namespace

HeaderBlock readHeaderBlock(std::span<const std::uint8_t> octets) {
    HeaderBlock block;
    BlockBuilder builder;
    const std::uint8_t* const begin = octets.data();
    const std::uint8_t* const end = begin + octets.size();
    const std::uint8_t* pos = begin;
    while (pos != end) {
        const std::uint8_t* lineEnd = findLineBreak(pos, end);
        const std::uint8_t* next = lineEnd;
        if (next != end) {
            next += (*next == '\r' && next + 1 != end && next[1] == '\n') ? 2 : 1;
        }
        if (lineEnd == pos) {
            if (next != pos) {
                block.terminated = true;
                pos = next;
            }
            break;
        }
        builder.addLine(chars(pos, lineEnd));
        pos = next;
    }
    block.headers = builder.finish();
    block.end = static_cast<std::size_t>(pos - begin);
    return block;
}

bool isHeaderFieldLine(std::string_view line) noexcept {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        return true;
    }
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') {
        ++i;
    }
    return i > 0 && i < line.size() && line[i] == ':';
}

bool beginsWithHeaderBlock(std::span<const std::uint8_t> octets) noexcept {
    const std::uint8_t* const end = octets.data() + octets.size();
    const std::uint8_t* pos = octets.data();
    while (pos != end) {
        const std::uint8_t* lineEnd = findLineBreak(pos, end);
        if (lineEnd == end) {
            return false;
        }
        if (lineEnd == pos) {
            return true;
        }
        if (!isHeaderFieldLine(chars(pos, lineEnd))) {
            return false;
        }
        pos = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 != end && lineEnd[1] == '\n') ? 2 : 1);
    }
    return false;
}

HeaderList readHeaderLines(io::InputStream& in) {
    io::PeekableInput input(in);
    BlockBuilder builder;
    std::string line;
    try {
        for (;;) {
            std::span<const std::uint8_t> chunk = input.peekSome();
            if (chunk.empty()) {
                if (!line.empty()) {
                    builder.addLine(line);
                }
                break;
            }
            const std::uint8_t* first = chunk.data();
            const std::uint8_t* lineEnd = findLineBreak(first, first + chunk.size());
            line.append(chars(first, lineEnd));
            if (lineEnd == first + chunk.size()) {
                input.skip(chunk.size());
                continue;
            }
            bool cr = *lineEnd == '\r';
            input.skip(static_cast<std::size_t>(lineEnd - first) + 1);
            if (line.empty()) {
                break;  // nothing behind the empty line is read, not even the LF of a CR LF
            }
            if (cr) {
                std::span<const std::uint8_t> ahead = input.peek(1);
                if (!ahead.empty() && ahead[0] == '\n') {
                    input.skip(1);
                }
            }
            builder.addLine(line);
            line.clear();
        }
    } catch (const Failure& failure) {
        throw Failure(FailureKind::Mime, "Error in input stream", failure);
    }
    return builder.finish();
}

}  // namespace platform::mime
