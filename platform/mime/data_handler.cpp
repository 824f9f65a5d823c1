#include "platform/mime/data_handler.h"

#include "platform/mime/content_type.h"
#include "platform/mime/entity_writer.h"
#include "platform/mime/mime_multipart.h"
#include "platform/mime/multipart_reader.h"

namespace platform::mime {

namespace {

std::unique_ptr<CommandMap>& installedMap() {
    static std::unique_ptr<CommandMap> map = std::make_unique<MailcapCommandMap>();
    return map;
}

}  // namespace

std::vector<BodyPart> MultipartContentHandler::getContent(std::span<const std::uint8_t> content,
                                                          const ContentType& contentType) const {
    return readMultipart(content, contentType.parameter("boundary"));
}

void MultipartContentHandler::writeTo(const MimeMultipart& multipart, io::GatherOutput& out) const {
    const std::string& boundary = multipart.boundary();
    for (const MimeMultipart::Part& part : multipart.parts()) {
        out.write("--");
        out.write(boundary);
        out.write("\r\n");
        writeHeaders(part.part.headers(), out);
        writeContent(part.part, part.content, out);
        out.write("\r\n");
    }
    out.write("--");
    out.write(boundary);
    out.write("--\r\n");
}

const CommandMap& CommandMap::getDefaultCommandMap() {
    return *installedMap();
}

void CommandMap::setDefaultCommandMap(std::unique_ptr<CommandMap> map) {
    installedMap() = std::move(map);
}

MailcapCommandMap::MailcapCommandMap()
    : entries_{{"text/plain", false},
               {"text/html", false},
               {"text/xml", false},
               {"message/rfc822", false},
               {"multipart/*", true}} {}

std::unique_ptr<DataContentHandler> MailcapCommandMap::createDataContentHandler(
    const ParsedContentType& mimeType) const {
    const ContentType* type = mimeType.typeIfParsed();
    if (type == nullptr) {
        return nullptr;  // a type that does not parse has no entry
    }
    for (const Entry& entry : entries_) {
        std::size_t slash = entry.type.find('/');
        ContentType candidate(entry.type.substr(0, slash), entry.type.substr(slash + 1));
        if (!candidate.match(*type)) {
            continue;
        }
        if (entry.multipart) {
            return std::make_unique<MultipartContentHandler>();
        }
        return std::make_unique<DataContentHandler>();
    }
    return nullptr;
}

}  // namespace platform::mime
