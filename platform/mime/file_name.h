// The file name of a body part (RFC 2183 section 2.3, RFC 2045 section 5.1).
#pragma once

#include "platform/mime/content_type.h"
#include "platform/mime/header_list.h"

#include <optional>
#include <string>

namespace platform::mime {

// The "filename" parameter of the first Content-Disposition value (an atom, the disposition type,
// then parameters read like those of a content type), else the "name" parameter of the first
// Content-Type value, else none. A value that does not parse gives no name from that header;
// never fails.
std::optional<std::string> fileName(const HeaderList& headers);
// The same with the parse of the entity's Content-Type at hand (none of it is used when the
// headers have no Content-Type).
std::optional<std::string> fileName(const HeaderList& headers, const ParsedContentType& type);

}  // namespace platform::mime
