#include "platform/mime/mime_multipart.h"

#include "platform/io/byte_buffer.h"
#include "platform/mime/boundary.h"
#include "platform/mime/header_list.h"
#include "platform/mime/parameter_list.h"

#include <cstring>
#include <functional>

namespace platform::mime {

namespace {

bool contains(std::span<const std::uint8_t> haystack, std::string_view needle) {
    return !needle.empty() && haystack.size() >= needle.size() &&
           memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

bool liesInside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    std::less_equal<const std::uint8_t*> notAfter;
    return !part.empty() && !whole.empty() && notAfter(whole.data(), part.data()) &&
           notAfter(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

void MimeMultipart::addBodyPart(BodyPart part, PartContent content) {
    parts_.push_back({std::move(part), std::move(content)});
}

bool MimeMultipart::occursInParts(std::string_view candidate) const {
    for (const Part& part : parts_) {
        for (const HeaderEntry& entry : part.part.headers().entries()) {
            if (entry.line && contains(*entry.line, candidate)) {
                return true;
            }
        }
        if (occursInContent(part.part.content(), candidate)) {
            return true;
        }
        if (const auto* set = std::get_if<HandlerContent>(&part.content)) {
            io::ByteBuffer octets;
            std::unique_ptr<io::InputStream> data = set->handler->getInputStream();
            io::readAll(*data, octets);
            if (contains(octets.view(), candidate)) {
                return true;
            }
        }
    }
    return false;
}

bool MimeMultipart::occursInContent(std::span<const std::uint8_t> content,
                                    std::string_view candidate) const {
    if (contains(candidate, kGeneratedBoundaryMark) && liesInside(content, markless_)) {
        return false;
    }
    return contains(content, candidate);
}

const std::string& MimeMultipart::getContentType() {
    if (contentType_.empty()) {
        boundary_ = generateBoundary(
            [this](std::string_view candidate) { return occursInParts(candidate); });
        std::string head = "multipart/" + subtype_;
        ParameterList parameters;
        parameters.set("boundary", boundary_);
        // 14 characters of "Content-Type: " stand before the value on its first line.
        contentType_ = head + parameters.format(14 + head.size());
    }
    return contentType_;
}

}  // namespace platform::mime
