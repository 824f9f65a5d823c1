// What a message's or body part's content is once the save and write steps look at it: the
// octets it was read with, a data handler's content, or a multipart object built in memory.
#pragma once

#include "platform/mime/data_handler.h"
#include "platform/mime/transfer_encoding.h"

#include <memory>
#include <optional>
#include <variant>

namespace platform::mime {

class MimeMultipart;

// Never replaced: the content is the octets the entity was read with.
struct ReadContent {};

// Set from a data handler; the save step chooses the transfer encoding it is written in (none
// for a multipart or message content, which is written unchanged).
struct HandlerContent {
    std::shared_ptr<const DataHandler> handler;
    std::optional<TransferEncoding> encoding;
};

// Set to a multipart object.
struct MultipartContent {
    std::shared_ptr<MimeMultipart> multipart;
};

using PartContent = std::variant<ReadContent, HandlerContent, MultipartContent>;

}  // namespace platform::mime
