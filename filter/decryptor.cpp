#include "filter/decryptor.h"

#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "platform/failure.h"
#include "platform/io/file_streams.h"

using platform::Failure;
using platform::FailureKind;

namespace {

void writeReport(const std::string& text) {
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int Decryptor::main(int, char**) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        Decryptor decryptor;
        platform::io::FdInput in(STDIN_FILENO, "standard input");
        return decryptor.decrypt(in) ? 0 : 1;
    } catch (const Failure& failure) {
        writeReport(platform::report(failure));
    } catch (const std::bad_alloc&) {
        writeReport(std::string(platform::kindName(FailureKind::OutOfMemory)));
    } catch (...) {
        writeReport(std::string(platform::kindName(FailureKind::Internal)));
    }
    return 1;
}

Decryptor::Decryptor() = default;

bool Decryptor::decrypt(platform::io::InputStream&) { return false; }
