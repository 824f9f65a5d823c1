#include "platform/mime/structure_scan.h"

#include "platform/core/failure.h"
#include "platform/mime/body_part.h"
#include "platform/mime/content_type.h"
#include "platform/mime/data_handler.h"
#include "platform/mime/data_source.h"
#include "platform/mime/header_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::mime {

namespace {

// The first "--" in [from, end), or null: memchr passes over a body without a hyphen (base64,
// most text) many times faster than memmem does with a needle of two octets.
const std::uint8_t* findDoubleHyphen(const std::uint8_t* from, const std::uint8_t* end) noexcept {
    while (end - from >= 2) {
        const auto* hyphen = static_cast<const std::uint8_t*>(
            std::memchr(from, '-', static_cast<std::size_t>(end - from - 1)));
        if (hyphen == nullptr) {
            return nullptr;
        }
        if (hyphen[1] == '-') {
            return hyphen;
        }
        from = hyphen + 1;
    }
    return nullptr;
}

std::string_view trimEnd(std::string_view line) noexcept {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

bool onlyDashes(std::string_view line) noexcept {
    return line.find_first_not_of('-') == std::string_view::npos;
}

bool startsWithDashes(std::string_view line) noexcept {
    return line.size() >= 2 && line[0] == '-' && line[1] == '-';
}

// The first delimiter line of a multipart without a boundary: the first line that begins with
// "--" and is longer than two characters, a line of more than four dashes passed over.
bool takesAsFirstDelimiter(std::string_view line) noexcept {
    return line.size() >= 3 && startsWithDashes(line) && !(line.size() > 4 && onlyDashes(line));
}

}  // namespace

std::size_t StructureScan::OctetFinder::next(std::span<const std::uint8_t> octets,
                                             std::size_t from) {
    if (hasFound && found >= from) {
        return found;
    }
    std::size_t start = std::max(from, searched);
    if (start >= octets.size()) {
        hasFound = false;
        return octets.size();
    }
    const void* hit = std::memchr(octets.data() + start, octet, octets.size() - start);
    if (hit == nullptr) {
        hasFound = false;
        searched = octets.size();
        return octets.size();
    }
    found = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - octets.data());
    hasFound = true;
    searched = found + 1;
    return found;
}

StructureScan::StructureScan(PartAllowance& parts, int maxDepth)
    : parts_(parts), maxDepth_(maxDepth) {}

void StructureScan::scan(std::span<const std::uint8_t> octets) {
    read(octets, false);
}

void StructureScan::finish(std::span<const std::uint8_t> octets) {
    read(octets, true);
    closeInnerLevels(0, octets.size());
    layouts_.setOctets(octets);
}

void StructureScan::read(std::span<const std::uint8_t> octets, bool final) {
    const std::size_t size = octets.size();
    octets_ = octets;
    while (cursor_ != Cursor::Done) {
        if (cursor_ == Cursor::Headers) {
            if (pos_ >= size || !readLine(octets, pos_, final)) {
                return;
            }
            continue;
        }
        if (!linePending_) {
            // Inside a body only the lines that begin with "--" matter.
            if (size - pos_ < 2) {
                return;
            }
            const std::uint8_t* hit = findDoubleHyphen(octets.data() + pos_, octets.data() + size);
            if (hit == nullptr) {
                pos_ = size - 1;  // the last octet may begin a "--"
                return;
            }
            std::size_t at = static_cast<std::size_t>(hit - octets.data());
            if (at > 0 && octets[at - 1] != '\n' && octets[at - 1] != '\r') {
                pos_ = at + 1;
                continue;
            }
            pos_ = at;
            linePending_ = true;
        }
        if (!readLine(octets, pos_, final)) {
            return;
        }
        linePending_ = false;
    }
}

bool StructureScan::readLine(std::span<const std::uint8_t> octets,
                             std::size_t lineStart,
                             bool final) {
    const std::size_t size = octets.size();
    std::size_t end = std::min(lf_.next(octets, lineStart), cr_.next(octets, lineStart));
    std::size_t next = size;
    if (end == size) {
        if (!final) {
            return false;
        }
    } else if (octets[end] == '\r') {
        if (end + 1 == size) {
            if (!final) {
                return false;  // a CR LF may be cut between the two
            }
        } else {
            next = end + (octets[end + 1] == '\n' ? 2 : 1);
        }
    } else {
        next = end + 1;
    }
    pos_ = next;
    line(octets, lineStart, end, next);
    return true;
}

void StructureScan::line(std::span<const std::uint8_t> octets,
                         std::size_t start,
                         std::size_t end,
                         std::size_t next) {
    std::string_view text(reinterpret_cast<const char*>(octets.data() + start), end - start);
    std::string_view trimmed = trimEnd(text);
    if (startsWithDashes(trimmed)) {
        std::size_t level = 0;
        bool close = false;
        if (findListener(trimmed, level, close)) {
            closeInnerLevels(level + 1, partEnd(levels_[level], start));
            delimiterLine(level, close, start, next);
            return;
        }
    }
    if (cursor_ == Cursor::Headers) {
        headerLine(octets, start, end, next);
        return;
    }
    if (cursor_ == Cursor::Content && !levels_.empty()) {
        Level& inner = levels_.back();
        if (inner.state == State::Preamble && !inner.layout.hasBoundary &&
            inner.layout.delimiter.empty() && takesAsFirstDelimiter(trimmed)) {
            inner.layout.delimiter.assign(trimmed);
            inner.state = State::Parts;
            listen(levels_.size() - 1);
            startPart(levels_.size() - 1, next);
        }
    }
}

void StructureScan::delimiterLine(std::size_t level,
                                  bool close,
                                  std::size_t start,
                                  std::size_t next) {
    Level& found = levels_[level];
    if (found.state == State::Parts) {
        found.layout.parts.push_back({found.partStart, partEnd(found, start), found.partType});
    } else if (close) {
        found.layout.missingStart = true;  // the close delimiter before any delimiter line
    }
    if (close) {
        found.state = State::Epilogue;
        stopListening(level);
        cursor_ = Cursor::Content;
        return;
    }
    found.state = State::Parts;
    startPart(level, next);
}

std::size_t StructureScan::partEnd(const Level& level, std::size_t start) const {
    if (start <= level.partStart) {
        return level.partStart;
    }
    bool crLf = start - level.layout.contentStart >= 2 && octets_[start - 1] == '\n' &&
                octets_[start - 2] == '\r';
    return start - (crLf ? 2 : 1);
}

void StructureScan::headerLine(std::span<const std::uint8_t> octets,
                               std::size_t start,
                               std::size_t end,
                               std::size_t next) {
    if (end == start) {
        contentStarts(octets, next);
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(octets.data() + start), end - start);
    if (topLevel_ && !isHeaderFieldLine(text)) {
        cursor_ = Cursor::Done;  // no header block: the entity is text
    }
}

void StructureScan::contentStarts(std::span<const std::uint8_t> octets, std::size_t at) {
    // The header block as the save step reads it, and its type as the save step takes it: a
    // type that does not parse fails there, and has no parts here.
    BodyPart part = BodyPart::read(octets.subspan(headerStart_, at - headerStart_));
    const ParsedContentType& type = part.parsedContentType();
    if (topLevel_) {
        entityType_.emplace(type);
    } else if (!levels_.empty()) {
        if (levels_.size() == 1 && levels_.front().layout.parts.empty() && !firstPartType_) {
            firstPartType_.emplace(type);
        }
        notePartType(type);
    }
    cursor_ = levels_.empty() && topLevel_ ? Cursor::Done : Cursor::Leaf;
    topLevel_ = false;
    if (!isMultipartType(type)) {
        return;
    }
    const ContentType* parsed = type.typeIfParsed();
    if (levels_.size() >= static_cast<std::size_t>(maxDepth_)) {
        fail(FailureKind::Mime,
             "multipart nested too deeply: more than " + std::to_string(maxDepth_) + " levels");
    }
    Level level;
    level.layout.contentStart = at;
    if (std::optional<std::string_view> boundary = parsed->parameter("boundary")) {
        level.layout.hasBoundary = true;
        level.layout.delimiter = "--";
        level.layout.delimiter.append(*boundary);
        if (level.layout.delimiter.find_first_of("\r\n") != std::string::npos) {
            level.layout.missingStart = true;  // no line can hold it
            level.state = State::Epilogue;
        }
    }
    levels_.push_back(std::move(level));
    if (levels_.back().state == State::Preamble && levels_.back().layout.hasBoundary) {
        listen(levels_.size() - 1);
    }
    cursor_ = Cursor::Content;
}

void StructureScan::notePartType(const ParsedContentType& type) {
    Level& level = levels_.back();
    if (const Failure* failure = type.failure()) {
        if (!layouts_.hasTypeFailure()) {
            layouts_.keepTypeFailure(*failure);
            level.partType = PartType::Unparsable;
        }
        return;
    }
    level.partType = PartType::Plain;
    if (isMultipartType(type)) {
        std::unique_ptr<DataContentHandler> handler =
            CommandMap::getDefaultCommandMap().createDataContentHandler(type);
        if (handler != nullptr && handler->multipart() != nullptr) {
            level.partType = PartType::Multipart;
        }
    }
}

void StructureScan::startPart(std::size_t level, std::size_t at) {
    parts_.take();
    levels_[level].partStart = at;
    levels_[level].partType = PartType::Unread;
    cursor_ = Cursor::Headers;
    topLevel_ = false;
    headerStart_ = at;
}

void StructureScan::listen(std::size_t level) {
    const std::string& delimiter = levels_[level].layout.delimiter;
    if (listeners_.emplace(delimiter, level).second) {
        longestDelimiter_ = std::max(longestDelimiter_, delimiter.size());
    }
}

void StructureScan::stopListening(std::size_t level) {
    auto found = listeners_.find(levels_[level].layout.delimiter);
    if (found != listeners_.end() && found->second == level) {
        listeners_.erase(found);
    }
}

void StructureScan::closeInnerLevels(std::size_t keep, std::size_t end) {
    while (levels_.size() > keep) {
        Level& level = levels_.back();
        stopListening(levels_.size() - 1);
        MultipartLayout& layout = level.layout;
        if (level.state == State::Preamble) {
            layout.missingStart = true;
        } else if (level.state == State::Parts) {
            layout.parts.push_back({std::min(level.partStart, end), end, level.partType});
        }
        // A header block that ran to its part's end leaves an empty content there.
        layout.contentStart = std::min(layout.contentStart, end);
        layout.contentEnd = end;
        layouts_.add(std::move(layout));
        levels_.pop_back();
    }
}

bool StructureScan::findListener(std::string_view line, std::size_t& level, bool& close) const {
    if (listeners_.empty() || line.size() > longestDelimiter_ + 2) {
        return false;
    }
    bool found = false;
    if (auto open = listeners_.find(line); open != listeners_.end()) {
        level = open->second;
        close = false;
        found = true;
    }
    if (line.size() >= 4 && line.substr(line.size() - 2) == "--") {
        auto closing = listeners_.find(line.substr(0, line.size() - 2));
        if (closing != listeners_.end() && (!found || closing->second < level)) {
            level = closing->second;
            close = true;
            found = true;
        }
    }
    return found;
}

}  // namespace platform::mime
