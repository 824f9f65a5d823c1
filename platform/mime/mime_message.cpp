#include "platform/mime/mime_message.h"

#include "platform/core/failure.h"
#include "platform/mime/boundary.h"
#include "platform/mime/entity_writer.h"
#include "platform/mime/header_reader.h"
#include "platform/mime/save_step.h"

namespace platform::mime {

MimeMessage::MimeMessage(io::InputStream& in) {
    try {
        io::readAll(in, source_);
    } catch (const Failure& failure) {
        if (readHeaderBlock(source_.view()).terminated) {
            throw Failure(FailureKind::Mime, "IOException", failure);
        }
        throw Failure(FailureKind::Mime, "Error in input stream", failure);
    }
    HeaderBlock block = readHeaderBlock(source_.view());
    headers_ = std::move(block.headers);
    content_ = source_.view().subspan(block.end);
}

void MimeMessage::setDataHandler(std::shared_ptr<const DataHandler> handler) {
    replaced_ = HandlerContent{std::move(handler), std::nullopt};
}

void MimeMessage::setContent(std::shared_ptr<MimeMultipart> multipart) {
    replaced_ = MultipartContent{std::move(multipart)};
}

void MimeMessage::saveChanges(const MultipartLayouts* known) {
    updateHeaders(*this, replaced_, 0, known);
    headers_.set("MIME-Version", "1.0");
    updateMessageID();
}

void MimeMessage::writeTo(io::GatherOutput& out) const {
    writeHeaders(headers_, out);
    writeContent(*this, replaced_, out);
}

void MimeMessage::updateMessageID() {
    // The boundary generator's random part is as unguessable as a Message-ID needs to be.
    std::string unique = generateBoundary().substr(11);
    headers_.set("Message-ID", "<" + unique + "@mailunseal>");
}

}  // namespace platform::mime
