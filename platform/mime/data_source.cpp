#include "platform/mime/data_source.h"

#include "platform/core/failure.h"
#include "platform/io/memory_input.h"
#include "platform/mime/content_type.h"
#include "platform/mime/file_name.h"
#include "platform/mime/transfer_encoding.h"

namespace platform::mime {

namespace {

bool primaryTypeIs(std::string_view contentType, std::string_view primary) {
    static const ContentType multipartAny("multipart", "*");
    static const ContentType messageAny("message", "*");
    return (primary == "multipart" ? multipartAny : messageAny).match(contentType);
}

}  // namespace

bool isMultipartType(std::string_view contentType) {
    return primaryTypeIs(contentType, "multipart");
}

bool isMessageType(std::string_view contentType) {
    return primaryTypeIs(contentType, "message");
}

std::string PartDataSource::getContentType() const {
    return part_.contentType();
}

std::unique_ptr<io::InputStream> PartDataSource::getInputStream() const {
    std::string type = part_.contentType();
    if (isMultipartType(type) || isMessageType(type)) {
        return std::make_unique<io::MemoryInput>(part_.content());
    }
    // The parts offered through a data source are the decrypted entity's: a decoding failure
    // must not quote the plaintext into the report.
    return part_.openDecodedContent(FailureDetail::Withheld);
}

std::optional<std::string> PartDataSource::getName() const {
    return fileName(part_.headers());
}

std::optional<std::span<const std::uint8_t>> PartDataSource::octetsInMemory() const {
    std::string type = part_.contentType();
    std::optional<std::string> encoding = transferEncoding(part_.headers());
    if (isMultipartType(type) || isMessageType(type) ||
        decodesUnchanged(encoding ? std::optional<std::string_view>(*encoding) : std::nullopt)) {
        return part_.content();
    }
    return std::nullopt;
}

std::optional<std::string> PartDataSource::getTransferEncoding() const {
    std::string type = part_.contentType();
    if (isMultipartType(type) || isMessageType(type)) {
        return transferEncoding(part_.headers());
    }
    return std::nullopt;
}

std::unique_ptr<io::OutputStream> PartDataSource::getOutputStream() {
    throw Failure(FailureKind::Io, "body part content is read-only");
}

}  // namespace platform::mime
