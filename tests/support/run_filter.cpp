#include "support/run_filter.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

[[noreturn]] void harnessError(const std::string& what) {
    throw std::runtime_error("run_filter: " + what + ": " + std::strerror(errno));
}

struct Pipe {
    int read = -1;
    int write = -1;

    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            harnessError("pipe2");
        }
        read = fds[0];
        write = fds[1];
    }

    ~Pipe() {
        closeRead();
        closeWrite();
    }

    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }

    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

void drain(int& fd, std::string& into) {
    std::array<char, 65536> buffer;
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
    }
}

// A run of the suite with the clock set ahead (libfaketime, preloaded) must reach the programs
// under test too, though each child gets a minimal environment of its own.
void keepFakedClock(std::vector<std::string>& environment) {
    for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKETIME_SHARED"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
}

}  // namespace

std::string filterBinary() {
    // MAILUNSEAL_FILTER runs the same tests against another build, such as an installed one.
    const char* other = std::getenv("MAILUNSEAL_FILTER");
    return other != nullptr && *other != '\0' ? other : MAILUNSEAL_BINARY;
}

FilterRun runFilter(const FilterRequest& request) {
    // A child that exits without reading must not kill the test process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    Pipe in;
    Pipe out;
    Pipe err;
    // The parent keeps a second read end of the input pipe, so that the octets the child left
    // unread can be counted after it has gone.
    int inProbe = ::fcntl(in.read, F_DUPFD_CLOEXEC, 0);
    if (inProbe < 0) {
        harnessError("dup");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    switch (request.stdoutMode) {
        case Stdout::Pipe:
            posix_spawn_file_actions_adddup2(&actions, out.write, 1);
            break;
        case Stdout::DevFull:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case Stdout::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
    }
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);

    std::string binary = request.binary.empty() ? filterBinary() : request.binary;
    std::vector<std::string> argStrings{binary};
    argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
    std::vector<std::string> envStrings{
        "HOME=" + request.home, "LC_ALL=" + request.locale, "PATH=/usr/bin:/bin"};
    keepFakedClock(envStrings);
    envStrings.insert(envStrings.end(), request.environment.begin(), request.environment.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        ::close(inProbe);
        harnessError("posix_spawn " + binary);
    }
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    if (request.stdoutMode != Stdout::Pipe) {
        out.closeRead();
    }
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);

    FilterRun run;
    std::size_t written = 0;
    if (request.input.empty()) {
        in.closeWrite();
    }
    int waitedMs = 0;
    while (out.read >= 0 || err.read >= 0) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        int outSlot = -1;
        int errSlot = -1;
        int inSlot = -1;
        if (out.read >= 0) {
            outSlot = static_cast<int>(count);
            fds[count++] = {out.read, POLLIN, 0};
        }
        if (err.read >= 0) {
            errSlot = static_cast<int>(count);
            fds[count++] = {err.read, POLLIN, 0};
        }
        if (in.write >= 0) {
            inSlot = static_cast<int>(count);
            fds[count++] = {in.write, POLLOUT, 0};
        }
        int ready = ::poll(fds.data(), count, 1000);
        if (ready < 0 && errno != EINTR) {
            harnessError("poll");
        }
        if (ready <= 0) {
            waitedMs += 1000;
            if (waitedMs > 300000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ::close(inProbe);
                throw std::runtime_error("run_filter: the filter ran for more than five minutes");
            }
            continue;
        }
        waitedMs = 0;
        if (outSlot >= 0 && fds[outSlot].revents != 0) {
            drain(out.read, run.out);
        }
        if (errSlot >= 0 && fds[errSlot].revents != 0) {
            drain(err.read, run.err);
        }
        if (inSlot >= 0 && fds[inSlot].revents != 0) {
            ssize_t n =
                ::write(in.write, request.input.data() + written, request.input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if (written == request.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                in.closeWrite();
            }
        }
    }
    // Both outputs are closed: the child is exiting. Stop offering input it will never read.
    in.closeWrite();

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            ::close(inProbe);
            harnessError("waitpid");
        }
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

    int pending = 0;
    if (::ioctl(inProbe, FIONREAD, &pending) != 0) {
        pending = 0;
    }
    ::close(inProbe);
    run.unread = request.input.size() - written + static_cast<std::size_t>(pending);
    return run;
}

}  // namespace testsupport
