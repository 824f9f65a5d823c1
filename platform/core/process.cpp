#include "platform/core/process.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::optional<std::string> homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home);
    }
    // A relative or missing HOME is not trusted: a mail pipeline may run with an odd working
    // directory, and a relative path would make the keyring depend on it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == ERANGE) {
        scratch.resize(scratch.size() * 2);
    }
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

void adoptLocaleCharset() {
    std::setlocale(LC_CTYPE, "");
}

void forbidCoreDumps() noexcept {
    // Lowering a limit and clearing the flag cannot fail for an unprivileged process; should
    // either fail anyway, the run goes on as it would have without them.
    rlimit none{0, 0};
    (void)setrlimit(RLIMIT_CORE, &none);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace platform
