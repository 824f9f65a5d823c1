#include "platform/io/file_streams.h"

#include "platform/core/failure.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::io {

std::size_t FdInput::read(std::span<std::uint8_t> out) {
    for (;;) {
        ssize_t n = ::read(fd_, out.data(), out.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            fail(FailureKind::Io, carried(what_) + ": " + std::strerror(errno));
        }
    }
}

std::size_t FdInput::sizeHint() const {
    struct stat status {};

    if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    off_t offset = lseek(fd_, 0, SEEK_CUR);
    if (offset < 0 || offset >= status.st_size) {
        return 0;
    }
    return static_cast<std::size_t>(status.st_size - offset);
}

void writeAll(int fd, const std::vector<std::span<const std::uint8_t>>& pieces) {
    std::vector<iovec> vec;
    vec.reserve(pieces.size());
    for (auto piece : pieces) {
        if (!piece.empty()) {
            vec.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
        }
    }
    std::size_t first = 0;
    while (first < vec.size()) {
        int count = static_cast<int>(std::min<std::size_t>(vec.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, vec.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(FailureKind::Io, std::string("writing standard output: ") + std::strerror(errno));
        }
        auto left = static_cast<std::size_t>(n);
        while (first < vec.size() && left >= vec[first].iov_len) {
            left -= vec[first].iov_len;
            ++first;
        }
        if (left != 0) {
            vec[first].iov_base = static_cast<std::uint8_t*>(vec[first].iov_base) + left;
            vec[first].iov_len -= left;
        }
    }
}

}  // namespace platform::io

namespace platform::io {

namespace {

// O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one forever. A regular
// file ignores the flag; anything else is refused before a single octet is read from it.
int openRegularFile(const std::string& path, std::uint64_t* size) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(FailureKind::Io, carried(path) + ": " + std::strerror(errno));
    }

    struct stat status {};

    if (::fstat(fd, &status) != 0) {
        int error = errno;
        ::close(fd);
        fail(FailureKind::Io, carried(path) + ": " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(FailureKind::Io, carried(path) + ": not a regular file");
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path)
    : path_(path), fd_(openRegularFile(path, &size_)), input_(fd_, path) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ReadOnlyFile::close() {
    if (fd_ < 0) {
        return;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail(FailureKind::Io, carried(path_) + ": " + std::strerror(errno));
    }
}

}  // namespace platform::io
