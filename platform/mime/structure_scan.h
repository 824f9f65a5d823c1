// The multipart structure of an entity (RFC 2046 section 5.1.1), read in one pass as its octets
// arrive: the header block of every part, and the delimiter lines of every multipart level at
// once. It reads the structure as the save step does (the same header blocks, content types,
// boundaries and delimiter lines; the delimiter line of an enclosing multipart ends the parts
// inside it), so that a plaintext holding too many parts or too deep a nesting fails while it
// is still being decrypted, after a few kilobytes of it instead of a gigabyte.
//
// Only lines that begin with "--" are looked at inside a body, and each one once, against the
// delimiters of every open level together: the cost is one pass over the octets whatever the
// nesting.
#pragma once

#include "platform/mime/content_type.h"
#include "platform/mime/multipart_layouts.h"
#include "platform/mime/part_allowance.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::mime {

class StructureScan {
  public:
    // Each body part takes one of `parts`, which must outlive the scan; a multipart level
    // nested inside `maxDepth` others fails with the MIME failure "multipart nested too deeply:
    // more than N levels".
    explicit StructureScan(PartAllowance& parts, int maxDepth = kMaxMultipartDepth);

    // `octets` holds every octet of the entity so far, those of the earlier calls unchanged at
    // their offsets; the complete lines among them are read. Throws past a limit.
    void scan(std::span<const std::uint8_t> octets);
    // The entity is complete: the rest is read, the last line without its line break too.
    void finish(std::span<const std::uint8_t> octets);

    // Every multipart's parts, once finish() has run, over the octets it was given.
    MultipartLayouts takeLayouts() { return std::move(layouts_); }

    // The entity's own content type as the scan parsed it, once its header block has been read:
    // for the entity read from the same octets afterwards (Entity::adoptParsedContentType). The
    // parts' parses are not kept (a hundred thousand of them would cost a hundred megabytes),
    // only what the save step asks of each (LaidOutPart::type).
    const std::optional<ParsedContentType>& entityContentType() const noexcept {
        return entityType_;
    }

    // The content type of the first part of a multipart entity as the scan parsed it, once that
    // part's header block has been read: for the protected header section of a multipart/signed
    // entity, which is that part's.
    const std::optional<ParsedContentType>& firstPartContentType() const noexcept {
        return firstPartType_;
    }

  private:
    enum class Cursor : std::uint8_t {
        Headers,  // in the header block of the entity or of a part
        Leaf,     // in the content of a part that is not a multipart
        Content,  // in the innermost multipart's preamble or epilogue
        Done,     // nothing more to read: the entity has no header block
    };
    enum class State : std::uint8_t { Preamble, Parts, Epilogue };

    struct Level {
        // The delimiter is "--" and the boundary; empty until found when there is none.
        MultipartLayout layout;
        State state = State::Preamble;
        std::size_t partStart = 0;             // where the current part begins
        PartType partType = PartType::Unread;  // the current part's
    };

    // The next occurrence of one octet at or after a position that only grows: each octet is
    // looked at once, however long the lines.
    struct OctetFinder {
        std::uint8_t octet;
        std::size_t found = 0;
        bool hasFound = false;
        std::size_t searched = 0;

        // The offset, or octets.size() when there is none yet.
        std::size_t next(std::span<const std::uint8_t> octets, std::size_t from);
    };

    void read(std::span<const std::uint8_t> octets, bool final);
    // Reads the line at `lineStart` if it is complete; false to wait for more octets.
    bool readLine(std::span<const std::uint8_t> octets, std::size_t lineStart, bool final);
    void line(std::span<const std::uint8_t> octets,
              std::size_t start,
              std::size_t end,
              std::size_t next);
    void delimiterLine(std::size_t level, bool close, std::size_t start, std::size_t next);
    void headerLine(std::span<const std::uint8_t> octets,
                    std::size_t start,
                    std::size_t end,
                    std::size_t next);
    void contentStarts(std::span<const std::uint8_t> octets, std::size_t at);
    // What the save step will ask of the type of the innermost level's current part.
    void notePartType(const ParsedContentType& type);
    void startPart(std::size_t level, std::size_t at);
    // Where the current part of a level ends when a delimiter line starts at `start`: the line
    // break before the line belongs to the delimiter.
    std::size_t partEnd(const Level& level, std::size_t start) const;
    void listen(std::size_t level);
    void stopListening(std::size_t level);
    // The levels inside the first `keep` end, their contents at `end`.
    void closeInnerLevels(std::size_t keep, std::size_t end);
    // The outermost listening level whose delimiter line this is, and whether it is the close.
    bool findListener(std::string_view line, std::size_t& level, bool& close) const;

    PartAllowance& parts_;
    int maxDepth_;
    std::span<const std::uint8_t> octets_;  // those of the current call
    MultipartLayouts layouts_;
    std::vector<Level> levels_;

    // The delimiter of each level that looks for its delimiter lines, to its level; a delimiter
    // that two levels share belongs to the outer one, whose lines end the inner one's content.
    struct Hash {
        using is_transparent = void;

        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> listeners_;
    std::size_t longestDelimiter_ = 0;

    Cursor cursor_ = Cursor::Headers;
    bool topLevel_ = true;  // the header block is the entity's own
    std::optional<ParsedContentType> entityType_;
    std::optional<ParsedContentType> firstPartType_;
    std::size_t headerStart_ = 0;
    std::size_t pos_ = 0;  // the next line start (headers), or where the search for "--" resumes
    bool linePending_ = false;  // pos_ is the start of a "--" line not yet complete
    OctetFinder lf_{'\n'};
    OctetFinder cr_{'\r'};
};

}  // namespace platform::mime
