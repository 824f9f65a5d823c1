// The decrypted message between the result assembly and the one write: saved, its output
// gathered, nothing written yet. It holds every octet the gathered output views or reads when
// written: the input message, the plaintext and the decrypted entity read from it.
#pragma once

#include "filter/decryptor.h"
#include "filter/mime_support/stable_id_message.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/gather_output.h"
#include "platform/mime/body_part.h"
#include "platform/mime/multipart_layouts.h"

#include <optional>

class Decryptor::DecryptedMessage {
  public:
    // Reads the message from `in`, to its end.
    explicit DecryptedMessage(platform::io::InputStream& in) : message(in) {}

    // The output and its content handlers refer to the members by address.
    DecryptedMessage(const DecryptedMessage&) = delete;
    DecryptedMessage& operator=(const DecryptedMessage&) = delete;

    StableIdMessage message;
    platform::io::ByteBuffer plaintext;
    // Of the plaintext, as far as the payload loop gathered them; the assembly finishes them.
    filter::PlaintextFacts facts;
    // The plaintext's multiparts as the payload loop read them, for the save step.
    platform::mime::MultipartLayouts layouts;
    std::optional<platform::mime::BodyPart> entity;  // read from the plaintext by the assembly
    // The entity's content type as the structure scan of the payload loop parsed it, for the
    // entity the assembly reads from the same octets.
    std::optional<platform::mime::ParsedContentType> entityContentType;
    // And that of the entity's first part, when it is a multipart.
    std::optional<platform::mime::ParsedContentType> firstPartContentType;
    platform::io::GatherOutput output;  // the whole result, as the assembly left it
};
