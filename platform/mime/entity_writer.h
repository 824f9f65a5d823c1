// The write step: an entity's header block and its content as the save step left it (RFC 2045,
// RFC 2046 §5.1.1 for a multipart's delimiter lines).
#pragma once

#include "platform/io/gather_output.h"
#include "platform/mime/header_list.h"
#include "platform/mime/part_content.h"

namespace platform::mime {

class Entity;

// The header block: every entry that has a line, each followed by CR LF, then CR LF.
void writeHeaders(const HeaderList& headers, io::GatherOutput& out);

// The content as the save step left it: a read content unchanged, a multipart through the
// multipart content handler of the process-wide map, a handler's content in its chosen transfer
// encoding (multipart and message contents unchanged).
void writeContent(const Entity& entity, const PartContent& content, io::GatherOutput& out);

}  // namespace platform::mime
