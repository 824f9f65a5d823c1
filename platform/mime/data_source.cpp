#include "platform/mime/data_source.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "platform/mime/content_type.h"
#include "platform/mime/file_name.h"
#include "platform/mime/transfer_encoding.h"

namespace platform::mime {

namespace {

const ContentType& multipartAny() {
    static const ContentType type("multipart", "*");
    return type;
}

const ContentType& messageAny() {
    static const ContentType type("message", "*");
    return type;
}

// A multipart or message content passes through as it is.
bool isComposite(const ParsedContentType& type) noexcept {
    return isMultipartType(type) || isMessageType(type);
}

}  // namespace

bool isMultipartType(const ParsedContentType& contentType) noexcept {
    const ContentType* type = contentType.typeIfParsed();
    return type != nullptr && multipartAny().match(*type);
}

bool isMessageType(const ParsedContentType& contentType) noexcept {
    const ContentType* type = contentType.typeIfParsed();
    return type != nullptr && messageAny().match(*type);
}

std::string PartDataSource::getContentType() const {
    return part_.contentType();
}

const ParsedContentType& PartDataSource::getParsedContentType() const {
    return part_.parsedContentType();
}

std::unique_ptr<io::InputStream> PartDataSource::getInputStream() const {
    if (isComposite(part_.parsedContentType())) {
        return std::make_unique<io::MemoryInput>(part_.content());
    }
    // The parts offered through a data source are the decrypted entity's: a decoding failure
    // must not quote the plaintext into the report.
    return part_.openDecodedContent(FailureDetail::Withheld);
}

std::optional<std::string> PartDataSource::getName() const {
    return fileName(part_.headers(), part_.parsedContentType());
}

std::optional<std::span<const std::uint8_t>> PartDataSource::octetsInMemory() const {
    std::optional<std::string> encoding = transferEncoding(part_.headers());
    if (isComposite(part_.parsedContentType()) ||
        decodesUnchanged(encoding ? std::optional<std::string_view>(*encoding) : std::nullopt)) {
        return part_.content();
    }
    return std::nullopt;
}

std::optional<std::string> PartDataSource::getTransferEncoding() const {
    if (isComposite(part_.parsedContentType())) {
        return transferEncoding(part_.headers());
    }
    return std::nullopt;
}

std::unique_ptr<io::OutputStream> PartDataSource::getOutputStream() {
    throw Failure(FailureKind::Io, "body part content is read-only");
}

}  // namespace platform::mime
