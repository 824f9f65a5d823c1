// The content-handler map installed at start-up: every multipart type is answered with the
// multipart content handler directly, whatever the standard table holds; other types go to it.
#pragma once

#include "filter/decryptor.h"
#include "platform/mime/data_handler.h"

class Decryptor::MyCommandMap final : public platform::mime::MailcapCommandMap {
  public:
    using MailcapCommandMap::createDataContentHandler;
    std::unique_ptr<platform::mime::DataContentHandler> createDataContentHandler(
        const platform::mime::ParsedContentType& mimeType) const override;
};
