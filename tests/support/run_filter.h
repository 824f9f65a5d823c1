// Runs the real filter binary as a child process: chosen HOME, LC_ALL, arguments and standard
// input octets; collects the exit status and both output streams without a shell in between.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// Where the child's standard output goes.
enum class Stdout {
    Pipe,     // collected into FilterRun::out
    DevFull,  // /dev/full: every write fails with ENOSPC
    Closed,   // descriptor 1 is closed in the child
};

struct FilterRequest {
    std::string home;                // HOME of the child; the filter reads HOME/.gnupg/secring.gpg
    std::string locale = "C.UTF-8";  // LC_ALL of the child
    std::string input;               // octets on standard input, then end of file
    std::vector<std::string> args;   // arguments after the program name
    std::vector<std::string> environment;  // further NAME=value entries of the child's
    Stdout stdoutMode = Stdout::Pipe;
    std::string binary;  // empty: the filter built with these tests
};

struct FilterRun {
    int status = -1;         // exit status; 128 + signal number when the child was killed
    std::string out;         // standard output octets (empty unless Stdout::Pipe)
    std::string err;         // standard error octets
    std::size_t unread = 0;  // octets of the input that the child never read
};

// Spawns the child, feeds the input, waits for it. Harness problems (spawn failure, a child
// still running after five minutes) throw std::runtime_error so they cannot pass for a result.
FilterRun runFilter(const FilterRequest& request);

// The filter binary that these tests were built with.
std::string filterBinary();

}  // namespace testsupport
