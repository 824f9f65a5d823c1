// The process services the filter relies on besides its standard streams: the invoking user's
// home directory, the locale's character set and the refusal of core dumps.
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

// No core file and no dumpable state for the rest of the run: RLIMIT_CORE 0 (soft and hard)
// and PR_SET_DUMPABLE 0, so that a crash leaves no image of the message, the plaintext or the
// unlocked keys in the working directory (under Dovecot, the user's home), and no other process
// of the same user can attach to read them.
void forbidCoreDumps() noexcept;

}  // namespace platform
