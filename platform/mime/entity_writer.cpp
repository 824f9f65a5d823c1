#include "platform/mime/entity_writer.h"

#include "platform/core/failure.h"
#include "platform/mime/data_source.h"
#include "platform/mime/entity.h"
#include "platform/mime/mime_multipart.h"

namespace platform::mime {

namespace {

// A content in its transfer encoding, encoded while the output is written. The save step has
// read the content to its end once, so a content that does not decode has failed already.
class EncodedContent final : public io::DeferredOctets {
  public:
    EncodedContent(std::shared_ptr<const DataHandler> handler, TransferEncoding encoding)
        : handler_(std::move(handler)), encoding_(encoding) {}

    void writeTo(io::OutputStream& out) const override {
        std::unique_ptr<io::InputStream> data = handler_->getInputStream();
        writeEncoded(encoding_, *data, out);
    }

  private:
    std::shared_ptr<const DataHandler> handler_;
    TransferEncoding encoding_;
};

void writeMultipart(MimeMultipart& multipart, io::GatherOutput& out) {
    std::unique_ptr<DataContentHandler> handler =
        CommandMap::getDefaultCommandMap().createDataContentHandler(
            multipart.getParsedContentType());
    const MultipartContentHandler* writer = handler ? handler->multipart() : nullptr;
    if (writer == nullptr) {
        fail(FailureKind::Io, "no content handler for " + carried(multipart.getContentType()));
    }
    writer->writeTo(multipart, out);
}

void writeHandlerContent(const HandlerContent& content, io::GatherOutput& out) {
    const DataHandler& handler = *content.handler;
    const ParsedContentType& type = handler.getParsedContentType();
    std::optional<std::span<const std::uint8_t>> inMemory =
        handler.getDataSource().octetsInMemory();
    bool unchanged = isMultipartType(type) || isMessageType(type);
    TransferEncoding encoding = unchanged ? TransferEncoding::SevenBit
                                          : content.encoding.value_or(TransferEncoding::SevenBit);
    if (encoding == TransferEncoding::SevenBit && inMemory) {
        // Octets that need no encoding go out as a view, so that a large plaintext is not
        // copied once more.
        out.writeView(*inMemory);
        return;
    }
    out.writeDeferred(std::make_shared<const EncodedContent>(content.handler, encoding));
}

}  // namespace

void writeHeaders(const HeaderList& headers, io::GatherOutput& out) {
    for (const HeaderEntry& entry : headers.entries()) {
        if (entry.line) {
            out.write(*entry.line);
            out.write("\r\n");
        }
    }
    out.write("\r\n");
}

void writeContent(const Entity& entity, const PartContent& content, io::GatherOutput& out) {
    if (const auto* built = std::get_if<MultipartContent>(&content)) {
        writeMultipart(*built->multipart, out);
    } else if (const auto* set = std::get_if<HandlerContent>(&content)) {
        writeHandlerContent(*set, out);
    } else {
        out.writeView(entity.content());
    }
}

}  // namespace platform::mime
