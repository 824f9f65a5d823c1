#include "platform/crypto/library.h"

#include "platform/core/failure.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include <gcrypt.h>

namespace platform::crypto {

namespace {

// libgcrypt would otherwise print "Warning: using insecure memory!" and friends on standard
// error, where only the filter's own failure report may appear.
void silentLog(void*, int, const char*, va_list) {}

// Returning 0 makes the failing allocation return NULL (and the caller's check throw),
// instead of libgcrypt terminating the process.
int noMemory(void*, std::size_t, unsigned int) {
    return 0;
}

// A fatal condition inside libgcrypt (its allocation failed where it cannot return NULL) ends
// the run at once: no exception may unwind through libgcrypt's C frames, and nothing has been
// written to standard output before the final write, so ending with status 1 loses no mail.
void fatalError(void*, int, const char*) {
    std::string_view kind = kindName(FailureKind::OutOfMemory);
    if (::write(STDERR_FILENO, kind.data(), kind.size()) > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
        (void)ignored;
    }
    _exit(1);
}

}  // namespace

void initialize() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    gcry_set_log_handler(silentLog, nullptr);
    gcry_set_outofcore_handler(noMemory, nullptr);
    gcry_set_fatalerror_handler(fatalError, nullptr);
    // The random source is the system's non-blocking device (/dev/urandom via getrandom);
    // it must be chosen before the version check initialises the library.
    gcry_control(GCRYCTL_SET_PREFERRED_RNG_TYPE, GCRY_RNG_TYPE_SYSTEM);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    // The pool holds a cipher context and an ElGamal key's values at a time; it is locked into
    // memory page by page at start-up, so a large one costs every run. Should it ever run
    // short, libgcrypt adds unlocked chunks rather than fail.
    gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, 32768, 0);
    gcry_control(GCRYCTL_INIT_SECMEM, 65536, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

}  // namespace platform::crypto
