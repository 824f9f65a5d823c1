// A multipart object built in memory (RFC 2046 §5.1.1): a subtype, its body parts with their
// contents, and a boundary of its own, generated so that it occurs in none of them.
#pragma once

#include "platform/mime/body_part.h"
#include "platform/mime/part_content.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mime {

class MimeMultipart {
  public:
    struct Part {
        BodyPart part;
        PartContent content;
    };

    // subtype: the text after "multipart/", parameters included ("signed; protocol=...").
    explicit MimeMultipart(std::string subtype) : subtype_(std::move(subtype)) {}

    void addBodyPart(BodyPart part, PartContent content = ReadContent{});

    const std::vector<Part>& parts() const { return parts_; }

    std::vector<Part>& parts() { return parts_; }

    // "multipart/" + subtype + the boundary parameter, folded for a Content-Type header line.
    // The boundary is generated on the first call, once the parts are known, and redrawn while
    // it occurs in them.
    const std::string& getContentType();

    // getContentType(), parsed once.
    const ParsedContentType& getParsedContentType() { return parsedType_.of(getContentType()); }

    // Tells that `region` does not hold kGeneratedBoundaryMark: the content of a part that lies
    // inside it is not searched for a candidate boundary that holds the mark.
    void noteWithoutBoundaryMark(std::span<const std::uint8_t> region) { markless_ = region; }

    // The boundary; getContentType must have been called.
    const std::string& boundary() const { return boundary_; }

  private:
    bool occursInParts(std::string_view candidate) const;
    bool occursInContent(std::span<const std::uint8_t> content, std::string_view candidate) const;

    std::string subtype_;
    std::string boundary_;
    std::string contentType_;
    ContentTypeMemo parsedType_;
    std::vector<Part> parts_;
    std::span<const std::uint8_t> markless_;
};

}  // namespace platform::mime
