// The message the filter reads, changes and writes: a MIME message whose save step keeps the
// Message-ID it holds instead of generating a new one.
#pragma once

#include "filter/decryptor.h"
#include "platform/mime/mime_message.h"

class Decryptor::StableIdMessage final : public platform::mime::MimeMessage {
  public:
    // Reads one message from `in`, to its end.
    explicit StableIdMessage(platform::io::InputStream& in) : MimeMessage(in) {}

  protected:
    void updateMessageID() override {}
};
