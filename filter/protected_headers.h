// Protected headers: the header section that a mail program puts inside the encryption as the
// real one, in place of the placeholders outside (RFC 9788; the protected-headers="v1" form of
// the earlier draft that Thunderbird, Enigmail and K-9 Mail write).
#pragma once

#include "platform/mime/body_part.h"
#include "platform/mime/header_list.h"

namespace filter {

// Puts the fields of the decrypted entity's protected section into the outer header list, each
// in the place of the first outer field of its name (later ones removed), at the end when the
// outer list has none. With an "hp" parameter: Subject, From (only with the outer From's
// addresses), To, Cc, Reply-To, Date, In-Reply-To, References, Keywords and Comments; with
// protected-headers="v1" alone, only the Subject. Throws the save step's own parse failures, in
// its order, for a type or an inner multipart that does not parse. `firstPartType`, when given,
// is a parse made earlier of the type of the entity's first part (the structure scan's), taken
// for that part while its text is the one parsed.
void promoteProtectedHeaders(const platform::mime::BodyPart& entity,
                             platform::mime::HeaderList& outer,
                             const platform::mime::ParsedContentType* firstPartType = nullptr);

}  // namespace filter
