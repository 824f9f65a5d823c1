#include "platform/io/output_rollback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::io {

OutputRollback::OutputRollback(int fd) noexcept {
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    int flags = ::fcntl(fd, F_GETFL);
    off_t start =
        (flags != -1 && (flags & O_APPEND) != 0) ? status.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        return;
    }
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    start_ = start;
}

OutputRollback::~OutputRollback() {
    if (fd_ < 0) {
        return;
    }
    if (!committed_) {
        struct stat status = {};
        // Only ever shortened: a start past the end (an offset beyond it) must not grow the file.
        if (::fstat(fd_, &status) == 0 && status.st_size > start_ &&
            ::ftruncate(fd_, start_) != 0) {
            // Nothing more to be done from here: the part stays, and the exit status and the
            // report already tell the delivery agent that the message was not written.
        }
        // The offset is shared with the caller's descriptor: whoever writes next on it (the
        // shell that ran the filter) writes where the message would have begun, not past a hole.
        static_cast<void>(::lseek(fd_, start_, SEEK_SET));
    }
    ::close(fd_);
}

}  // namespace platform::io
