// The addresses of an address field (RFC 5322 section 3.4: From, To, Cc, Reply-To): each
// mailbox's address, with the display names, groups, comments and folding white space around
// them left aside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mime {

// The addresses of an address-list value in lower case, sorted, each once: the text inside the
// angle brackets of a name-addr (an obsolete route before its colon dropped), or the bare
// address of a mailbox without brackets, with comments and white space removed and quoted
// strings kept with their quotes. Group names and empty list members add nothing. None when the
// value does not read as an address list: an unclosed quoted string, comment or angle bracket,
// a bracket inside another, or anything but comments and white space after a closing bracket.
std::optional<std::vector<std::string>> addrSpecSet(std::string_view value);

}  // namespace platform::mime
