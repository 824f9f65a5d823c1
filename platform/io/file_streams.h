// Streams over file descriptors: standard input, standard output and the keyring file.
#pragma once

#include "platform/io/input_stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::io {

// Reads a file descriptor; a read error is an I/O failure naming what is read.
class FdInput final : public InputStream {
  public:
    FdInput(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}

    std::size_t read(std::span<std::uint8_t> out) override;

    // What is left of a regular file from the current offset; 0 for anything else.
    std::size_t sizeHint() const override;

  private:
    int fd_;
    std::string what_;
};

// Writes every span to fd in order, retrying short writes (a gather write). A write error,
// a closed pipe included, is an I/O failure.
void writeAll(int fd, const std::vector<std::span<const std::uint8_t>>& pieces);

}  // namespace platform::io

namespace platform::io {

// A regular file (links followed) opened read-only, closed when released. Opening or reading
// fails with an I/O failure that names the path and the system's reason; a path that leads to
// anything but a regular file (a FIFO, a device, a directory) fails with "PATH: not a regular
// file" without being read.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    InputStream& stream() { return input_; }

    // The size when it was opened.
    std::uint64_t size() const { return size_; }

    // Closes now, reporting a failed close as an I/O failure. Idempotent.
    void close();

  private:
    std::string path_;
    std::uint64_t size_ = 0;
    int fd_;
    FdInput input_;
};

}  // namespace platform::io
