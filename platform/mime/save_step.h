// The save step (RFC 2045 §5, §6): an entity and, recursively, the parts of its multipart
// content get their content headers, set only where none exists yet; a data handler's content
// gets the transfer encoding it will be written in.
#pragma once

#include "platform/mime/entity.h"
#include "platform/mime/multipart_layouts.h"
#include "platform/mime/part_content.h"

namespace platform::mime {

// A content read from octets keeps its headers, but its type must parse and a multipart content
// must read as one. A data handler's content is read once to its end to choose its encoding, so
// a content that does not decode fails here, before anything is written. A multipart nested more
// than 100 levels deep fails with the MIME failure "multipart nested too deeply". A multipart
// read from octets takes its parts from `known` where that laid it out (one read of the whole
// entity), so that no level's content is searched again for each level around it; the parts
// are saved one at a time, and none is kept.
void updateHeaders(Entity& entity,
                   PartContent& content,
                   int depth = 0,
                   const MultipartLayouts* known = nullptr);

}  // namespace platform::mime
