#include "platform/mime/save_step.h"

#include "platform/core/failure.h"
#include "platform/mime/charset.h"
#include "platform/mime/content_type.h"
#include "platform/mime/data_source.h"
#include "platform/mime/header_list.h"
#include "platform/mime/mime_multipart.h"
#include "platform/mime/multipart_reader.h"

namespace platform::mime {

namespace {

// A few kilobytes of compressed plaintext can hold thousands of nested multiparts; the save step
// walks them recursively, so the depth is bounded long before the stack is.
constexpr int kMaxWalkDepth = 100;

void checkDepth(int depth) {
    if (depth > kMaxWalkDepth) {
        fail(FailureKind::Mime, "multipart nested too deeply");
    }
}

void saveLaidOutParts(std::span<const std::uint8_t> content,
                      const MultipartLayout& layout,
                      int depth,
                      const MultipartLayouts& known);

// A part of a laid-out multipart, read from octets like any other, its type answered as the
// scan found it when it read the same header block: the same failure or the same walk as a
// parse here would give, the type parsed once.
void checkLaidOutPart(BodyPart& part,
                      const LaidOutPart& laidOut,
                      int depth,
                      const MultipartLayouts& known) {
    checkDepth(depth);
    switch (laidOut.type) {
        case PartType::Plain:
            return;
        case PartType::Unparsable:
            throw known.typeFailure();
        case PartType::Multipart:
            if (const MultipartLayout* inner = known.find(part.content())) {
                saveLaidOutParts(part.content(), *inner, depth, known);
                return;
            }
            break;  // its content lies otherwise than the scan found: read here
        case PartType::Unread:
            break;
    }
    PartContent unchanged = ReadContent{};
    updateHeaders(part, unchanged, depth, &known);
}

void saveLaidOutParts(std::span<const std::uint8_t> content,
                      const MultipartLayout& layout,
                      int depth,
                      const MultipartLayouts& known) {
    if (layout.missingStart) {
        fail(FailureKind::Mime, "Missing start boundary");
    }
    for (const LaidOutPart& laidOut : layout.parts) {
        BodyPart part = BodyPart::read(
            content.subspan(laidOut.start - layout.contentStart, laidOut.end - laidOut.start));
        checkLaidOutPart(part, laidOut, depth + 1, known);
    }
}

// Reads a multipart content the map has a multipart handler for and saves its parts in turn,
// one at a time: nothing of them changes, but a content that cannot be read fails the save. The
// parts come from `known` where it laid out this content, else from a read of the content.
void updateMultipartContent(std::span<const std::uint8_t> content,
                            const ParsedContentType& contentType,
                            int depth,
                            const MultipartLayouts* known) {
    std::unique_ptr<DataContentHandler> handler =
        CommandMap::getDefaultCommandMap().createDataContentHandler(contentType);
    if (handler == nullptr || handler->multipart() == nullptr) {
        return;
    }
    std::optional<std::string_view> boundary = contentType.type().parameter("boundary");
    const MultipartLayout* layout = known != nullptr ? known->find(content, boundary) : nullptr;
    if (layout != nullptr) {
        saveLaidOutParts(content, *layout, depth, *known);
        return;
    }
    forEachPart(content, boundary, [&](std::span<const std::uint8_t> octets) {
        BodyPart part = BodyPart::read(octets);
        PartContent unchanged = ReadContent{};
        updateHeaders(part, unchanged, depth + 1, known);
    });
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

// A multipart or message content is written as it came, so the 8bit or binary label of its own
// (RFC 2045 section 6.4) stays true and stays with it, in lower case; without one, or with 7bit,
// the content gets no Content-Transfer-Encoding, which means 7bit.
void keepCompositeEncoding(const DataSource& source, HeaderList& headers) {
    std::optional<std::string> encoding = source.getTransferEncoding();
    if (!encoding || headers.first("Content-Transfer-Encoding")) {
        return;
    }
    for (std::string_view label : {"8bit", "binary"}) {
        if (equalsIgnoreCase(*encoding, label)) {
            headers.set("Content-Transfer-Encoding", label);
        }
    }
}

void updateHandlerHeaders(Entity& entity,
                          HandlerContent& content,
                          int depth,
                          const MultipartLayouts* known) {
    const DataHandler& handler = *content.handler;
    const ParsedContentType& parsed = handler.getParsedContentType();
    std::string typeText = parsed.text();
    ContentType type = parsed.type();
    HeaderList& headers = entity.headers();
    bool needContentType = !headers.first("Content-Type").has_value();

    bool composite = isMultipartType(parsed) || isMessageType(parsed);
    if (isMultipartType(parsed)) {
        if (std::optional<std::span<const std::uint8_t>> octets =
                handler.getDataSource().octetsInMemory()) {
            updateMultipartContent(*octets, parsed, depth, known);
        }
    }
    if (composite) {
        // Every message/* body passes through unencoded like message/rfc822, so no
        // Content-Transfer-Encoding may claim an encoding it does not have.
        keepCompositeEncoding(handler.getDataSource(), headers);
    } else {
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

void updateMultipartHeaders(Entity& entity,
                            MimeMultipart& multipart,
                            int depth,
                            const MultipartLayouts* known) {
    for (MimeMultipart::Part& part : multipart.parts()) {
        updateHeaders(part.part, part.content, depth + 1, known);
    }
    if (!entity.headers().first("Content-Type")) {
        entity.headers().set("Content-Type", multipart.getContentType());
    }
}

// Read from octets and never replaced: the headers stay as they are, but the type must parse
// and a multipart content must read as one.
void checkReadContent(const Entity& entity, int depth, const MultipartLayouts* known) {
    const ParsedContentType& type = entity.parsedContentType();
    static_cast<void>(type.type());  // the failure of a type that does not parse
    if (isMultipartType(type)) {
        updateMultipartContent(entity.content(), type, depth, known);
    }
}

}  // namespace

void updateHeaders(Entity& entity, PartContent& content, int depth, const MultipartLayouts* known) {
    checkDepth(depth);
    if (auto* built = std::get_if<MultipartContent>(&content)) {
        updateMultipartHeaders(entity, *built->multipart, depth, known);
    } else if (auto* set = std::get_if<HandlerContent>(&content)) {
        updateHandlerHeaders(entity, *set, depth, known);
    } else {
        checkReadContent(entity, depth, known);
    }
}

}  // namespace platform::mime
