// The body parts of every multipart of an entity, as one read of the entity found them
// (StructureScan), so that the save step takes each multipart's parts from here instead of
// searching its content for delimiter lines again: a level nested inside 63 others would
// otherwise be searched 64 times.
#pragma once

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

struct MultipartLayout {
    // Offsets into the entity's octets.
    std::size_t contentStart = 0;
    std::size_t contentEnd = 0;
    bool hasBoundary = false;
    std::string delimiter;  // "--" and the boundary, when it has one
    // No delimiter line before the end, or the close delimiter first: readMultipart fails.
    bool missingStart = false;
    std::vector<std::pair<std::size_t, std::size_t>> parts;  // start and end of each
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

    // How many finds came back null.
    std::size_t misses() const noexcept { return misses_; }

    std::size_t size() const noexcept { return layouts_.size(); }

  private:
    std::span<const std::uint8_t> octets_;
    std::unordered_map<std::size_t, MultipartLayout> layouts_;
    mutable std::size_t misses_ = 0;
};

}  // namespace platform::mime
