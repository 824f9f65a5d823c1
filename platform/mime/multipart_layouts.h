// The body parts of every multipart of an entity, as one read of the entity found them
// (StructureScan), so that the save step takes each multipart's parts from here instead of
// searching its content for delimiter lines again: a level nested inside 63 others would
// otherwise be searched 64 times.
#pragma once

#include "platform/core/failure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::mime {

// What the save step asks of a part's content type, answered when the scan read the part's
// header block, so that the type is parsed once and no parse is held for each of the hundred
// thousand parts an entity may have.
enum class PartType : std::uint8_t {
    Unread,      // the scan met no end of the header block: the save step parses the type
    Plain,       // parsed; nothing of its content is read: no multipart, or one the default
                 // command map has no multipart handler for
    Multipart,   // parsed; a multipart the default command map reads, laid out at its content
    Unparsable,  // the first part of the entity whose type does not parse; its failure is
                 // MultipartLayouts::typeFailure()
};

struct LaidOutPart {
    std::size_t start = 0;
    std::size_t end = 0;
    PartType type = PartType::Unread;
};

struct MultipartLayout {
    // Offsets into the entity's octets.
    std::size_t contentStart = 0;
    std::size_t contentEnd = 0;
    bool hasBoundary = false;
    std::string delimiter;  // "--" and the boundary, when it has one
    // No delimiter line before the end, or the close delimiter first: readMultipart fails.
    bool missingStart = false;
    std::vector<LaidOutPart> parts;
};

class MultipartLayouts {
  public:
    // Keeps the first layout of a content start.
    void add(MultipartLayout layout);

    // Where the octets now lie; the offsets count from here.
    void setOctets(std::span<const std::uint8_t> octets) noexcept { octets_ = octets; }

    // The layout of a multipart whose content is exactly `content` (a view of the octets) and
    // whose boundary is `boundary`, or null: then it was read otherwise, and must be read again.
    const MultipartLayout* find(std::span<const std::uint8_t> content,
                                std::optional<std::string_view> boundary) const;
    // The layout of a multipart whose content is exactly `content`, for a part whose type the
    // scan parsed itself (PartType::Multipart), or null.
    const MultipartLayout* find(std::span<const std::uint8_t> content) const;

    // The parse failure of the one part whose type is PartType::Unparsable. Only the first is
    // kept: the save step walks the parts in the order the scan met them and stops at the first
    // failure. A later part whose type does not parse is PartType::Unread, parsed again should
    // the save step come to it (as it can after reading a content otherwise than the scan).
    void keepTypeFailure(const Failure& failure) { typeFailure_.emplace(failure); }

    bool hasTypeFailure() const noexcept { return typeFailure_.has_value(); }

    const Failure& typeFailure() const { return *typeFailure_; }

    // How many finds came back null.
    std::size_t misses() const noexcept { return misses_; }

    std::size_t size() const noexcept { return layouts_.size(); }

  private:
    std::span<const std::uint8_t> octets_;
    std::unordered_map<std::size_t, MultipartLayout> layouts_;
    std::optional<Failure> typeFailure_;
    mutable std::size_t misses_ = 0;
};

}  // namespace platform::mime
