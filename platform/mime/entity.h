// A MIME entity (RFC 2045 section 2.4): an ordered header list and a content, the octets after the
// header block still in the entity's own transfer encoding. The content is a view: the octets
// belong to whoever read the entity (the message's input buffer, the plaintext buffer) and must
// outlive it. Base of BodyPart and MimeMessage.
#pragma once

#include "platform/io/input_stream.h"
#include "platform/mime/content_type.h"
#include "platform/mime/header_list.h"
#include "platform/mime/transfer_encoding.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::mime {

class Entity {
  public:
    virtual ~Entity() = default;

    HeaderList& headers() noexcept { return headers_; }

    const HeaderList& headers() const noexcept { return headers_; }

    // The raw content, not decoded.
    std::span<const std::uint8_t> content() const noexcept { return content_; }

    // Replaces the raw content; the octets must outlive the entity.
    void setContent(std::span<const std::uint8_t> content) noexcept { content_ = content; }

    // The content type text: the first "Content-Type" value, or "text/plain" when there is none.
    std::string contentType() const;

    // contentType() parsed, kept with the entity: parsed the first time it is asked for, and
    // again only after the Content-Type header has changed. type() throws the parse failure.
    const ParsedContentType& parsedContentType() const { return parsedType_.of(contentType()); }

    // Takes the parse an earlier reading of the same header block made (the structure scan of
    // the plaintext), used while the entity's text is the one parsed.
    void adoptParsedContentType(ParsedContentType parsed) { parsedType_.adopt(std::move(parsed)); }

    // A stream of the content decoded by the entity's transfer encoding (transferEncoding()).
    // Throws the I/O failure "Unknown encoding: " + name for an encoding it does not know; the
    // stream raises decoding failures as I/O failures at the read that meets them.
    std::unique_ptr<io::InputStream> openDecodedContent(
        FailureDetail detail = FailureDetail::Quoting) const;

  protected:
    Entity() = default;

    Entity(HeaderList headers, std::span<const std::uint8_t> content)
        : headers_(std::move(headers)), content_(content) {}

    // Copying and moving only as the derived type, never sliced through the base.
    Entity(const Entity&) = default;
    Entity(Entity&&) noexcept = default;
    Entity& operator=(const Entity&) = default;
    Entity& operator=(Entity&&) noexcept = default;

    HeaderList headers_;
    std::span<const std::uint8_t> content_;
    ContentTypeMemo parsedType_;
};

}  // namespace platform::mime
