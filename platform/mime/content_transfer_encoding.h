// The transfer-encoding name of an entity (RFC 2045 section 6.1), as the decoder is chosen by.
#pragma once

#include "platform/mime/header_list.h"

#include <optional>
#include <string>

namespace platform::mime {

// The first "Content-Transfer-Encoding" value with surrounding white space removed when that is
// one of 7bit, 8bit, binary, base64, quoted-printable, uuencode, x-uuencode, x-uue (ignoring
// case); otherwise the first atom of the value, comments skipped, or the trimmed value itself when
// it holds no atom or does not tokenize. None when there is no such header or its value is blank.
// Never fails.
std::optional<std::string> transferEncoding(const HeaderList& headers);

}  // namespace platform::mime
