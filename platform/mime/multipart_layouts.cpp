#include "platform/mime/multipart_layouts.h"

#include <functional>

namespace platform::mime {

void MultipartLayouts::add(MultipartLayout layout) {
    std::size_t start = layout.contentStart;
    layouts_.emplace(start, std::move(layout));
}

const MultipartLayout* MultipartLayouts::find(std::span<const std::uint8_t> content,
                                              std::optional<std::string_view> boundary) const {
    const MultipartLayout* layout = find(content);
    if (layout == nullptr) {
        return nullptr;
    }
    bool sameBoundary = layout->hasBoundary == boundary.has_value() &&
                        (!boundary || (layout->delimiter.size() == boundary->size() + 2 &&
                                       std::string_view(layout->delimiter).substr(2) == *boundary));
    if (!sameBoundary) {
        ++misses_;
        return nullptr;
    }
    return layout;
}

const MultipartLayout* MultipartLayouts::find(std::span<const std::uint8_t> content) const {
    std::less_equal<const std::uint8_t*> notAfter;
    const std::uint8_t* begin = octets_.data();
    if (octets_.empty() || !notAfter(begin, content.data()) ||
        !notAfter(content.data() + content.size(), begin + octets_.size())) {
        ++misses_;
        return nullptr;
    }
    std::size_t start = static_cast<std::size_t>(content.data() - begin);
    auto found = layouts_.find(start);
    if (found == layouts_.end() ||
        found->second.contentEnd - found->second.contentStart != content.size()) {
        ++misses_;
        return nullptr;
    }
    return &found->second;
}

}  // namespace platform::mime
