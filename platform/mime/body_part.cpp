#include "platform/mime/body_part.h"

#include "platform/mime/header_reader.h"

namespace platform::mime {

BodyPart BodyPart::read(std::span<const std::uint8_t> octets) {
    HeaderBlock block = readHeaderBlock(octets);
    return BodyPart(std::move(block.headers), octets.subspan(block.end));
}

BodyPart BodyPart::createEmpty() {
    return BodyPart(HeaderList::forNewPart(), {});
}

}  // namespace platform::mime
