// The process services the filter relies on besides its standard streams: the invoking user's
// home directory and the locale's character set.
#pragma once

#include <optional>
#include <string>

namespace platform {

// $HOME when it is set to an absolute path; otherwise the user database's home directory for
// the real user ID; none when neither gives an absolute path.
std::optional<std::string> homeDirectory();

// Adopts the environment's locale for character classification (LC_CTYPE only), so that the
// default MIME charset follows LC_ALL / LC_CTYPE / LANG.
void adoptLocaleCharset();

}  // namespace platform
