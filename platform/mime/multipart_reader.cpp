#include "platform/mime/multipart_reader.h"

#include "platform/failure.h"

#include <cstring>

namespace platform::mime {

namespace {

// Walks the lines of a content. The next CR and the next LF are each found by memchr and kept
// until passed, so the walk is linear whatever mix of line breaks the content has.
class LineScanner {
  public:
    explicit LineScanner(std::span<const std::uint8_t> data)
        : begin_(data.data()), end_(data.data() + data.size()), pos_(begin_) {}

    bool atEnd() const noexcept { return pos_ == end_; }

    // The next line without its line break; afterwards breakStart() is where the break began and
    // position() the offset of the next line.
    std::string_view next() noexcept {
        const std::uint8_t* start = pos_;
        if (nextLf_ < pos_) {
            nextLf_ = find('\n');
        }
        if (nextCr_ < pos_) {
            nextCr_ = find('\r');
        }
        const std::uint8_t* lineEnd = nextLf_ < nextCr_ ? nextLf_ : nextCr_;
        breakStart_ = offset(lineEnd);
        if (lineEnd == end_) {
            pos_ = end_;
        } else if (*lineEnd == '\r' && lineEnd + 1 != end_ && lineEnd[1] == '\n') {
            pos_ = lineEnd + 2;
        } else {
            pos_ = lineEnd + 1;
        }
        return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(lineEnd - start)};
    }

    std::size_t breakStart() const noexcept { return breakStart_; }

    std::size_t position() const noexcept { return offset(pos_); }

  private:
    const std::uint8_t* find(int c) const noexcept {
        const void* hit = std::memchr(pos_, c, static_cast<std::size_t>(end_ - pos_));
        return hit != nullptr ? static_cast<const std::uint8_t*>(hit) : end_;
    }

    std::size_t offset(const std::uint8_t* p) const noexcept {
        return static_cast<std::size_t>(p - begin_);
    }

    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    const std::uint8_t* pos_;
    // Before any search these lie before pos_, which forces the first one.
    const std::uint8_t* nextLf_ = nullptr;
    const std::uint8_t* nextCr_ = nullptr;
    std::size_t breakStart_ = 0;
};

std::string_view trimEnd(std::string_view line) noexcept {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

bool isClose(std::string_view line, std::string_view delimiter) noexcept {
    return line.size() == delimiter.size() + 2 && line.substr(0, delimiter.size()) == delimiter &&
           line.substr(delimiter.size()) == "--";
}

bool onlyDashes(std::string_view line) noexcept {
    return line.find_first_not_of('-') == std::string_view::npos;
}

[[noreturn]] void missingStart() {
    throw Failure(FailureKind::Mime, "Missing start boundary");
}

// A line that begins with the delimiter: where it starts, where its line break starts, and where
// the next line starts.
struct DelimiterLine {
    std::size_t start = 0;
    std::size_t breakStart = 0;
    std::size_t next = 0;
};

// Finds the delimiter lines of a content directly, without walking the lines between them: an
// attachment of millions of lines holds no delimiter, and memmem passes over it far faster than
// a line-by-line walk. Only for a delimiter without CR or LF, which could never match a line.
class DelimiterFinder {
  public:
    DelimiterFinder(std::span<const std::uint8_t> data, std::string_view delimiter)
        : begin_(data.data()), size_(data.size()), delimiter_(delimiter) {}

    static bool usable(std::string_view delimiter) noexcept {
        return delimiter.size() >= 2 && delimiter.find_first_of("\r\n") == std::string_view::npos;
    }

    // The first line at or after `from` (a line start) that begins with the delimiter.
    std::optional<DelimiterLine> next(std::size_t from) const noexcept {
        while (from + delimiter_.size() <= size_) {
            const void* hit =
                memmem(begin_ + from, size_ - from, delimiter_.data(), delimiter_.size());
            if (hit == nullptr) {
                return std::nullopt;
            }
            std::size_t at =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin_);
            if (at == 0 || begin_[at - 1] == '\n' || begin_[at - 1] == '\r') {
                return lineAt(at);
            }
            from = at + 1;
        }
        return std::nullopt;
    }

    // The line from `at` without its line break.
    std::string_view text(const DelimiterLine& line) const noexcept {
        return {reinterpret_cast<const char*>(begin_ + line.start), line.breakStart - line.start};
    }

    // Where the line break before the line at `at` (not the first line) begins.
    std::size_t previousBreak(std::size_t at) const noexcept {
        return at >= 2 && begin_[at - 1] == '\n' && begin_[at - 2] == '\r' ? at - 2 : at - 1;
    }

  private:
    DelimiterLine lineAt(std::size_t at) const noexcept {
        std::size_t end = at + delimiter_.size();
        while (end != size_ && begin_[end] != '\n' && begin_[end] != '\r') {
            ++end;
        }
        DelimiterLine line{at, end, end};
        if (end != size_) {
            line.next =
                end + (begin_[end] == '\r' && end + 1 != size_ && begin_[end + 1] == '\n' ? 2 : 1);
        }
        return line;
    }

    const std::uint8_t* begin_;
    std::size_t size_;
    std::string_view delimiter_;
};

// The body parts after the first delimiter line, which ends at `partStart`.
std::vector<BodyPart> readParts(std::span<const std::uint8_t> content,
                                std::string_view delimiter,
                                std::size_t partStart) {
    DelimiterFinder finder(content, delimiter);
    std::vector<BodyPart> parts;
    std::size_t from = partStart;
    for (;;) {
        std::optional<DelimiterLine> found = finder.next(from);
        if (!found) {
            parts.push_back(BodyPart::read(content.subspan(partStart)));
            return parts;
        }
        from = found->next;
        std::string_view line = trimEnd(finder.text(*found));
        bool close = isClose(line, delimiter);
        if (!close && line != delimiter) {
            continue;
        }
        // The line break before the delimiter line belongs to the delimiter.
        std::size_t partEnd =
            found->start > partStart ? finder.previousBreak(found->start) : partStart;
        parts.push_back(BodyPart::read(content.subspan(partStart, partEnd - partStart)));
        if (close) {
            return parts;
        }
        partStart = found->next;
        from = partStart;
    }
}

}  // namespace

std::vector<BodyPart> readMultipart(std::span<const std::uint8_t> content,
                                    std::optional<std::string_view> boundary) {
    LineScanner lines(content);
    std::string delimiter;
    if (boundary) {
        delimiter = "--";
        delimiter.append(*boundary);
    }

    if (boundary && DelimiterFinder::usable(delimiter)) {
        // The preamble, up to the first delimiter line.
        DelimiterFinder finder(content, delimiter);
        std::size_t from = 0;
        for (;;) {
            std::optional<DelimiterLine> found = finder.next(from);
            if (!found) {
                missingStart();
            }
            std::string_view line = trimEnd(finder.text(*found));
            if (line == delimiter) {
                return readParts(content, delimiter, found->next);
            }
            if (isClose(line, delimiter)) {
                missingStart();
            }
            from = found->next;
        }
    }

    // The preamble, up to the first delimiter line.
    bool started = false;
    while (!started && !lines.atEnd()) {
        std::string_view line = trimEnd(lines.next());
        if (line.size() < 2 || line[0] != '-' || line[1] != '-') {
            continue;
        }
        if (!boundary) {
            if (line.size() == 2 || (line.size() > 4 && onlyDashes(line))) {
                continue;
            }
            delimiter.assign(line);
            started = true;
        } else if (line == delimiter) {
            started = true;
        } else if (isClose(line, delimiter)) {
            missingStart();
        }
    }
    if (!started) {
        missingStart();
    }

    if (DelimiterFinder::usable(delimiter)) {
        return readParts(content, delimiter, lines.position());
    }
    std::vector<BodyPart> parts;
    std::size_t partStart = lines.position();
    for (;;) {
        if (lines.atEnd()) {
            parts.push_back(BodyPart::read(content.subspan(partStart)));
            break;
        }
        std::size_t lineStart = lines.position();
        std::size_t previousBreak = lines.breakStart();
        std::string_view line = lines.next();
        if (line.size() < delimiter.size() || line.substr(0, delimiter.size()) != delimiter) {
            continue;
        }
        line = trimEnd(line);
        bool close = isClose(line, delimiter);
        if (!close && line != delimiter) {
            continue;
        }
        // The line break before the delimiter line belongs to the delimiter.
        std::size_t partEnd = lineStart > partStart ? previousBreak : partStart;
        parts.push_back(BodyPart::read(content.subspan(partStart, partEnd - partStart)));
        if (close) {
            break;
        }
        partStart = lines.position();
    }
    return parts;
}

const std::vector<BodyPart>& MultipartReader::parts() {
    if (!parts_) {
        parts_ = readMultipart(content_, boundary_);
    }
    return *parts_;
}

}  // namespace platform::mime
