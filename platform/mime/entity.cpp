#include "platform/mime/entity.h"

#include "platform/io/memory_input.h"
#include "platform/mime/transfer_encoding.h"

namespace platform::mime {

std::string Entity::contentType() const {
    std::optional<std::string> type = headers_.first("Content-Type");
    return type ? std::move(*type) : std::string("text/plain");
}

std::unique_ptr<io::InputStream> Entity::openDecodedContent(FailureDetail detail) const {
    std::optional<std::string> encoding = transferEncoding(headers_);
    return openDecoded(encoding ? std::optional<std::string_view>(*encoding) : std::nullopt,
                       std::make_unique<io::MemoryInput>(content_),
                       detail);
}

}  // namespace platform::mime
