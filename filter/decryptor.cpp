#include "filter/decryptor.h"

#include "filter/decrypted_message.h"
#include "filter/keyring_file.h"
#include "filter/mime_support/my_command_map.h"
#include "filter/mime_support/stable_id_message.h"
#include "filter/options.h"
#include "filter/plaintext_ceiling.h"
#include "platform/core/failure.h"
#include "platform/core/process.h"
#include "platform/crypto/library.h"
#include "platform/io/file_streams.h"
#include "platform/io/output_rollback.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

using platform::Failure;
using platform::FailureKind;

const platform::mime::ContentType Decryptor::multipart("multipart", "*");
const platform::mime::ContentType Decryptor::multipart_encrypted("multipart", "encrypted");
const platform::mime::ContentType Decryptor::application_pgpencrypted("application",
                                                                      "pgp-encrypted");
const platform::mime::ContentType Decryptor::application_octetstream("application", "octet-stream");

namespace {

// A standard descriptor that the pipeline left closed would otherwise be handed to the keyring
// file. Each missing one becomes /dev/null opened read-only: an empty standard input, and
// writes to standard output that fail (and are reported) rather than vanish.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

// The one write of the run. A write that fails, or a close that reports an earlier delayed
// write error, is a failure: the pipeline must not take a lost message for a delivered one.
// When standard output is a regular file, a failure takes the part already written back out.
void writeStandardOutput(const platform::io::GatherOutput& out) {
    platform::io::OutputRollback rollback(STDOUT_FILENO);
    out.writeTo(STDOUT_FILENO);
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        throw Failure(FailureKind::Io,
                      std::string("closing standard output: ") + std::strerror(errno));
    }
    rollback.commit();
}

void writeReport(const std::string& text) {
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Someone who runs the filter at a terminal without an option would otherwise see it wait
// without a word: it says once what it is waiting for, then reads the message as always.
void noteTerminalInput() {
    if (::isatty(STDIN_FILENO) == 1) {
        writeReport("mailunseal: reading a message from standard input (see mailunseal --help)");
    }
}

// Below this message size a second thread costs more to start than it saves.
constexpr std::size_t kReadAheadThreshold = 4 * 1024 * 1024;

}  // namespace

void Decryptor::startUp() {
    platform::forbidCoreDumps();
    holdStandardDescriptors();
    // A closed pipe on standard output must be an ordinary write failure, not a silent death;
    // so must a write past the file size limit (RLIMIT_FSIZE, which Postfix's local(8) sets
    // to mailbox_size_limit for the commands it runs): ignored, SIGXFSZ leaves EFBIG.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The random source (the system's non-blocking device) is set before anything else runs.
    platform::crypto::initialize();
    platform::adoptLocaleCharset();
    if (WORKAROUND) {
        platform::mime::CommandMap::setDefaultCommandMap(std::make_unique<MyCommandMap>());
    }
}

int Decryptor::main(int argc, char** argv) {
    try {
        startUp();
        if (argc == 2) {
            if (std::optional<int> status = filter::runOption(argv[1])) {
                return *status;
            }
        }
        noteTerminalInput();
        Decryptor decryptor;
        platform::io::FdInput in(STDIN_FILENO, "standard input");
        std::unique_ptr<DecryptedMessage> result = decryptor.decrypt(in);
        if (!result) {
            return 1;
        }
        writeStandardOutput(result->output);
        return 0;
    } catch (const Failure& failure) {
        writeReport(platform::report(failure));
    } catch (const std::bad_alloc&) {
        writeReport(std::string(platform::kindName(FailureKind::OutOfMemory)));
    } catch (const std::exception& e) {
        writeReport(std::string(platform::kindName(FailureKind::Internal)) + ": " + e.what());
    } catch (...) {
        writeReport(std::string(platform::kindName(FailureKind::Internal)));
    }
    return 1;
}

void Decryptor::loadKeyring() {
    if (!keyringLoaded) {
        skrc = filter::readKeyring(filter::keyringPath());
        keyringLoaded = true;
    }
}

std::unique_ptr<Decryptor::DecryptedMessage> Decryptor::decrypt(platform::io::InputStream& in) {
    auto result = std::make_unique<DecryptedMessage>(in);
    platform::mime::PartAllowance parts(limits_.bodyParts);
    std::unique_ptr<platform::openpgp::ObjectReader> objects = recognise(result->message, parts);
    if (!objects) {
        return nullptr;
    }
    objects->countChunksIn(std::make_shared<platform::openpgp::ChunkAllowance>(limits_.chunks));
    // The set-up (the ceiling's setting, the keyring) is looked at only for a message that is
    // PGP/MIME, so that plain mail never produces a report.
    const std::size_t ceiling = filter::plaintextCeiling();
    loadKeyring();
    std::unique_ptr<platform::openpgp::DecryptedData> decrypted = selectKey(*objects);
    if (!decrypted) {
        return nullptr;
    }
    std::vector<platform::openpgp::Signature> signatures;
    platform::mime::StructureScan structure(parts, limits_.multipartDepth);
    platform::io::ByteBuffer* readAheadInto =
        result->message.source().size() >= kReadAheadThreshold ? &result->plaintext : nullptr;
    if (!readPayload(*decrypted,
                     result->plaintext,
                     signatures,
                     ceiling,
                     readAheadInto,
                     objects->chunks(),
                     &structure,
                     &result->facts)) {
        return nullptr;
    }
    result->layouts = structure.takeLayouts();
    result->entityContentType = structure.entityContentType();
    result->firstPartContentType = structure.firstPartContentType();
    if (!assemble(*result, signatures)) {
        return nullptr;
    }
    return result;
}
