// A body part (RFC 2046 section 5.1): an entity read from octets, or created empty.
#pragma once

#include "platform/mime/entity.h"

#include <cstdint>
#include <span>

namespace platform::mime {

class BodyPart : public Entity {
  public:
    // The header block at the start of `octets` and, as content, every octet after the line
    // that ends it (nothing when the block runs to the end). Never fails: octets that do not begin
    // with a header block give entries made of their lines. The octets must outlive the part.
    static BodyPart read(std::span<const std::uint8_t> octets);

    // A part with no content and the placeholder headers of HeaderList::forNewPart().
    static BodyPart createEmpty();

    BodyPart(HeaderList headers, std::span<const std::uint8_t> content)
        : Entity(std::move(headers), content) {}
};

}  // namespace platform::mime
