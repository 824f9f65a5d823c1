#include "platform/mime/multipart_reader.h"

#include "platform/core/failure.h"

#include <cstring>

namespace platform::mime {

namespace {

// Walks the lines of a content. The next CR and the next LF are each found by memchr and kept
// until passed, so the walk is linear whatever mix of line breaks the content has.
class LineScanner {
  public:
    LineScanner(std::span<const std::uint8_t> data, MultipartScanWork& work)
        : begin_(data.data()), end_(data.data() + data.size()), pos_(begin_), work_(work) {}

    bool atEnd() const noexcept { return pos_ == end_; }

    // The next line without its line break; afterwards position() is the offset of the next
    // line.
    std::string_view next() noexcept {
        const std::uint8_t* start = pos_;
        if (nextLf_ < pos_) {
            nextLf_ = find('\n');
        }
        if (nextCr_ < pos_) {
            nextCr_ = find('\r');
        }
        const std::uint8_t* lineEnd = nextLf_ < nextCr_ ? nextLf_ : nextCr_;
        if (lineEnd == end_) {
            pos_ = end_;
        } else if (*lineEnd == '\r' && lineEnd + 1 != end_ && lineEnd[1] == '\n') {
            pos_ = lineEnd + 2;
        } else {
            pos_ = lineEnd + 1;
        }
        return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(lineEnd - start)};
    }

    std::size_t position() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }

  private:
    const std::uint8_t* find(int c) const noexcept {
        const void* hit = std::memchr(pos_, c, static_cast<std::size_t>(end_ - pos_));
        const std::uint8_t* found = hit != nullptr ? static_cast<const std::uint8_t*>(hit) : end_;
        work_.octetsExamined += static_cast<std::size_t>(found - pos_);
        return found;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    const std::uint8_t* pos_;
    MultipartScanWork& work_;
    // Before any search these lie before pos_, which forces the first one.
    const std::uint8_t* nextLf_ = nullptr;
    const std::uint8_t* nextCr_ = nullptr;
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
// a line-by-line walk. The delimiter holds no CR or LF.
class DelimiterFinder {
  public:
    DelimiterFinder(std::span<const std::uint8_t> data,
                    std::string_view delimiter,
                    MultipartScanWork& work)
        : begin_(data.data()), size_(data.size()), delimiter_(delimiter), work_(work) {}

    // The first line at or after `from` (a line start) that begins with the delimiter. A hit
    // inside a line sends the search on to the next line, which is the first place a delimiter
    // line can start: resuming one octet after the hit would cost the line's length times the
    // delimiter's for a long boundary inside a long line of its own octets.
    std::optional<DelimiterLine> next(std::size_t from) const noexcept {
        while (from + delimiter_.size() <= size_) {
            const void* hit =
                memmem(begin_ + from, size_ - from, delimiter_.data(), delimiter_.size());
            if (hit == nullptr) {
                work_.octetsExamined += size_ - from + delimiter_.size();
                return std::nullopt;
            }
            std::size_t at =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin_);
            work_.octetsExamined += at - from + 2 * delimiter_.size();
            std::size_t breakStart = lineBreakFrom(at + delimiter_.size());
            if (at == 0 || begin_[at - 1] == '\n' || begin_[at - 1] == '\r') {
                return DelimiterLine{at, breakStart, nextLine(breakStart)};
            }
            from = nextLine(breakStart);
        }
        return std::nullopt;
    }

    // The line without its line break.
    std::string_view text(const DelimiterLine& line) const noexcept {
        return {reinterpret_cast<const char*>(begin_ + line.start), line.breakStart - line.start};
    }

    // Where the line break before the line at `at` (not the first line) begins.
    std::size_t previousBreak(std::size_t at) const noexcept {
        return at >= 2 && begin_[at - 1] == '\n' && begin_[at - 2] == '\r' ? at - 2 : at - 1;
    }

  private:
    std::size_t lineBreakFrom(std::size_t at) const noexcept {
        std::size_t end = at;
        while (end != size_ && begin_[end] != '\n' && begin_[end] != '\r') {
            ++end;
        }
        work_.octetsExamined += end - at;
        return end;
    }

    // The start of the line after the line break at `breakStart`, or the end of the data.
    std::size_t nextLine(std::size_t breakStart) const noexcept {
        if (breakStart == size_) {
            return size_;
        }
        bool crLf =
            begin_[breakStart] == '\r' && breakStart + 1 != size_ && begin_[breakStart + 1] == '\n';
        return breakStart + (crLf ? 2 : 1);
    }

    const std::uint8_t* begin_;
    std::size_t size_;
    std::string_view delimiter_;
    MultipartScanWork& work_;
};

// Where the first body part starts: after the first line that is the delimiter.
std::size_t afterFirstDelimiter(std::span<const std::uint8_t> content,
                                std::string_view delimiter,
                                MultipartScanWork& work) {
    if (delimiter.find_first_of("\r\n") != std::string_view::npos) {
        missingStart();  // no line can hold a line break
    }
    DelimiterFinder finder(content, delimiter, work);
    std::size_t from = 0;
    for (;;) {
        std::optional<DelimiterLine> found = finder.next(from);
        if (!found) {
            missingStart();
        }
        std::string_view line = trimEnd(finder.text(*found));
        if (line == delimiter) {
            return found->next;
        }
        if (isClose(line, delimiter)) {
            missingStart();
        }
        from = found->next;
    }
}

// Without a boundary the first line that looks like a delimiter line is one: it becomes
// `delimiter`, and the first body part starts after it.
std::size_t afterFirstDashLine(std::span<const std::uint8_t> content,
                               std::string& delimiter,
                               MultipartScanWork& work) {
    LineScanner lines(content, work);
    while (!lines.atEnd()) {
        std::string_view line = trimEnd(lines.next());
        if (line.size() < 3 || line[0] != '-' || line[1] != '-') {
            continue;
        }
        if (line.size() > 4 && onlyDashes(line)) {
            continue;
        }
        delimiter.assign(line);
        return lines.position();
    }
    missingStart();
}

// Handed each body part's octets in order; answers whether to look for the next one.
using PartReader = std::function<bool(std::span<const std::uint8_t>)>;

// The body parts after the first delimiter line, which ends at `partStart`, handed to `read`
// one at a time until it answers false.
void readParts(std::span<const std::uint8_t> content,
               std::string_view delimiter,
               std::size_t partStart,
               MultipartScanWork& work,
               const PartReader& read) {
    DelimiterFinder finder(content, delimiter, work);
    std::size_t from = partStart;
    for (;;) {
        std::optional<DelimiterLine> found = finder.next(from);
        if (!found) {
            read(content.subspan(partStart));
            return;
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
        if (!read(content.subspan(partStart, partEnd - partStart)) || close) {
            return;
        }
        partStart = found->next;
        from = partStart;
    }
}

// Finds the first delimiter line, then hands the parts to `read` as readParts does.
void readPartsFrom(std::span<const std::uint8_t> content,
                   std::optional<std::string_view> boundary,
                   MultipartScanWork* work,
                   const PartReader& read) {
    MultipartScanWork uncounted;
    MultipartScanWork& counted = work != nullptr ? *work : uncounted;
    std::string delimiter;
    std::size_t partStart = 0;
    if (boundary) {
        delimiter = "--";
        delimiter.append(*boundary);
        partStart = afterFirstDelimiter(content, delimiter, counted);
    } else {
        partStart = afterFirstDashLine(content, delimiter, counted);
    }
    readParts(content, delimiter, partStart, counted, read);
}

}  // namespace

void forEachPart(std::span<const std::uint8_t> content,
                 std::optional<std::string_view> boundary,
                 const PartVisitor& visit,
                 MultipartScanWork* work) {
    readPartsFrom(content, boundary, work, [&](std::span<const std::uint8_t> octets) {
        visit(octets);
        return true;
    });
}

BodyPart readFirstPart(std::span<const std::uint8_t> content,
                       std::optional<std::string_view> boundary,
                       MultipartScanWork* work) {
    std::span<const std::uint8_t> first;
    readPartsFrom(content, boundary, work, [&](std::span<const std::uint8_t> octets) {
        first = octets;
        return false;
    });
    return BodyPart::read(first);
}

std::vector<BodyPart> readMultipart(std::span<const std::uint8_t> content,
                                    std::optional<std::string_view> boundary,
                                    MultipartScanWork* work,
                                    PartAllowance* parts) {
    std::vector<BodyPart> read;
    forEachPart(
        content,
        boundary,
        [&](std::span<const std::uint8_t> octets) {
            if (parts != nullptr) {
                parts->take();
            }
            read.push_back(BodyPart::read(octets));
        },
        work);
    return read;
}

const std::vector<BodyPart>& MultipartReader::parts() {
    if (!parts_) {
        parts_ = readMultipart(content_, boundary_, nullptr, allowance_);
    }
    return *parts_;
}

}  // namespace platform::mime
