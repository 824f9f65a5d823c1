// Taking back a write to a regular file that did not complete. A delivery agent that gives the
// filter a file as standard output (a mailbox, a spool file) must find in it either the whole
// message or nothing of it: a write that fails half-way (the disk full, the file size limit)
// would otherwise leave the first part of a message behind for the next reader.
#pragma once

#include <sys/types.h>

namespace platform::io {

class OutputRollback {
  public:
    // Remembers where a write to `fd` begins when `fd` is a regular file: the file's length for
    // a descriptor opened for append (O_APPEND writes go to the end whatever the offset), else
    // the descriptor's offset. Anything else (a pipe, a terminal, /dev/null) cannot be taken
    // back and is left alone.
    explicit OutputRollback(int fd) noexcept;

    // Unless committed: the file is cut back to where the write began and the offset set there.
    // Best effort: a file that refuses (one of the append-only attribute) keeps what was
    // written, and the write's own failure is what the caller reports either way.
    ~OutputRollback();

    OutputRollback(const OutputRollback&) = delete;
    OutputRollback& operator=(const OutputRollback&) = delete;

    // The write is complete: the file keeps it.
    void commit() noexcept { committed_ = true; }

  private:
    // A duplicate of the descriptor, so that the file can still be cut back after the caller
    // closed its own (a close can report a delayed write error); -1 when not a regular file.
    int fd_ = -1;
    off_t start_ = 0;
    bool committed_ = false;
};

}  // namespace platform::io
