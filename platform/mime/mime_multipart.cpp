#include "platform/mime/mime_multipart.h"

#include "platform/failure.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/memory_input.h"
#include "platform/mime/boundary.h"
#include "platform/mime/charset.h"
#include "platform/mime/content_type.h"
#include "platform/mime/header_list.h"
#include "platform/mime/parameter_list.h"

#include <cstring>

namespace platform::mime {

namespace {

// A few kilobytes of compressed plaintext can hold thousands of nested multiparts; the save step
// walks them recursively, so the depth is bounded long before the stack is.
constexpr int kMaxMultipartDepth = 100;

bool contains(std::span<const std::uint8_t> haystack, std::string_view needle) {
    return !needle.empty() && haystack.size() >= needle.size() &&
           memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

const MultipartContentHandler* multipartHandler(std::string_view contentType,
                                                std::unique_ptr<DataContentHandler>& holder) {
    holder = CommandMap::getDefaultCommandMap().createDataContentHandler(contentType);
    return dynamic_cast<const MultipartContentHandler*>(holder.get());
}

// Reads a multipart content through the map's handler and saves its parts in turn: nothing of
// them changes, but a content that cannot be read fails the save.
void updateMultipartContent(std::span<const std::uint8_t> content,
                            std::string_view contentType,
                            int depth) {
    std::unique_ptr<DataContentHandler> holder;
    const MultipartContentHandler* handler = multipartHandler(contentType, holder);
    if (handler == nullptr) {
        return;
    }
    std::vector<BodyPart> parts = handler->getContent(content, contentType);
    for (BodyPart& part : parts) {
        PartContent unchanged;
        updateHeaders(part, unchanged, depth + 1);
    }
}

ContentTraits traitsOf(const ContentType& type, const DataHandler& handler) {
    static const ContentType anyText("text", "*");
    ContentTraits traits;
    traits.text = anyText.match(type);
    traits.named = handler.getName().has_value();
    if (traits.text) {
        std::optional<std::string_view> charset = type.parameter("charset");
        traits.charsetWritesCrLf =
            writesCrLfAsAscii(charset ? std::string(*charset) : defaultCharset());
    }
    return traits;
}

void updateHandlerHeaders(Entity& entity, PartContent& content, int depth) {
    const DataHandler& handler = *content.handler;
    std::string typeText = handler.getContentType();
    ContentType type = ContentType::parse(typeText);
    HeaderList& headers = entity.headers();
    bool needContentType = !headers.first("Content-Type").has_value();

    if (isMultipartType(typeText)) {
        const auto* source = dynamic_cast<const PartDataSource*>(&handler.getDataSource());
        if (source != nullptr) {
            updateMultipartContent(source->part().content(), typeText, depth);
        }
    } else if (!isMessageType(typeText)) {
        // Every message/* body passes through unencoded like message/rfc822, so no
        // Content-Transfer-Encoding may claim an encoding it does not have.
        std::unique_ptr<io::InputStream> data = handler.getInputStream();
        TransferEncoding encoding = chooseTransferEncoding(*data, traitsOf(type, handler));
        content.encoding = encoding;
        if (!headers.first("Content-Transfer-Encoding")) {
            headers.set("Content-Transfer-Encoding", transferEncodingName(encoding));
        }
        static const ContentType anyText("text", "*");
        if (needContentType && anyText.match(type) && !type.parameter("charset")) {
            type.setParameter("charset",
                              encoding == TransferEncoding::SevenBit ? std::string("us-ascii")
                                                                     : defaultCharset());
            typeText = type.format();
        }
    }
    if (needContentType) {
        headers.set("Content-Type", typeText);
    }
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
        if (contains(part.part.content(), candidate)) {
            return true;
        }
        if (part.content.handler) {
            io::ByteBuffer octets;
            std::unique_ptr<io::InputStream> data = part.content.handler->getInputStream();
            io::readAll(*data, octets);
            if (contains(octets.view(), candidate)) {
                return true;
            }
        }
    }
    return false;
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

void updateHeaders(Entity& entity, PartContent& content, int depth) {
    if (depth > kMaxMultipartDepth) {
        fail(FailureKind::Mime, "multipart nested too deeply");
    }
    if (content.multipart) {
        for (MimeMultipart::Part& part : content.multipart->parts()) {
            updateHeaders(part.part, part.content, depth + 1);
        }
        if (!entity.headers().first("Content-Type")) {
            entity.headers().set("Content-Type", content.multipart->getContentType());
        }
        return;
    }
    if (content.handler) {
        updateHandlerHeaders(entity, content, depth);
        return;
    }
    // Read from octets and never replaced: the headers stay as they are, but the type must parse
    // and a multipart content must read as one.
    std::string typeText = entity.contentType();
    ContentType::parse(typeText);
    if (isMultipartType(typeText)) {
        updateMultipartContent(entity.content(), typeText, depth);
    }
}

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
    if (content.multipart) {
        std::unique_ptr<DataContentHandler> holder;
        const MultipartContentHandler* handler =
            multipartHandler(content.multipart->getContentType(), holder);
        if (handler == nullptr) {
            fail(FailureKind::Io, "no content handler for " + content.multipart->getContentType());
        }
        handler->writeTo(*content.multipart, out);
        return;
    }
    if (!content.handler) {
        out.writeView(entity.content());
        return;
    }
    const DataHandler& handler = *content.handler;
    std::string typeText = handler.getContentType();
    const auto* source = dynamic_cast<const PartDataSource*>(&handler.getDataSource());
    if (isMultipartType(typeText) || isMessageType(typeText)) {
        if (source != nullptr) {
            out.writeView(source->part().content());
            return;
        }
        std::unique_ptr<io::InputStream> data = handler.getInputStream();
        writeEncoded(TransferEncoding::SevenBit, *data, out);
        return;
    }
    std::unique_ptr<io::InputStream> data = handler.getInputStream();
    TransferEncoding encoding = content.encoding.value_or(TransferEncoding::SevenBit);
    if (encoding == TransferEncoding::SevenBit && source != nullptr) {
        // A part without a decoding transfer encoding streams its own octets: they go out as a
        // view, so that a large plaintext is not copied once more.
        if (const auto* raw = dynamic_cast<const io::MemoryInput*>(data.get())) {
            out.writeView(raw->remaining());
            return;
        }
    }
    writeEncoded(encoding, *data, out);
}

}  // namespace platform::mime
