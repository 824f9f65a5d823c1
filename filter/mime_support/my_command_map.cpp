#include "filter/mime_support/my_command_map.h"

std::unique_ptr<platform::mime::DataContentHandler>
Decryptor::MyCommandMap::createDataContentHandler(
    const platform::mime::ParsedContentType& mimeType) const {
    const platform::mime::ContentType* type = mimeType.typeIfParsed();
    if (type != nullptr && multipart.match(*type)) {
        return std::make_unique<platform::mime::MultipartContentHandler>();
    }
    return MailcapCommandMap::createDataContentHandler(mimeType);
}
