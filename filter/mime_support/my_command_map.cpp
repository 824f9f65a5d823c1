#include "filter/mime_support/my_command_map.h"

std::unique_ptr<platform::mime::DataContentHandler>
Decryptor::MyCommandMap::createDataContentHandler(std::string_view mimeType) const {
    if (multipart.match(mimeType)) {
        return std::make_unique<platform::mime::MultipartContentHandler>();
    }
    return MailcapCommandMap::createDataContentHandler(mimeType);
}
