// The fuzz targets' way into the steps of Decryptor::decrypt: start-up, the payload loop over a
// decrypted-data stream they feed directly, the result assembly, and the write of a result to
// /dev/null. Fuzz builds only.
#pragma once

#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "platform/core/failure.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

struct DecryptorFuzzAccess {
    static void startUp() { Decryptor::startUp(); }

    // A few kilobytes of compressed data may legitimately inflate to gigabytes: the payload
    // loop runs under a ceiling of 64 MiB, far below the fuzzers' memory limit.
    static constexpr std::size_t kPlaintextCeiling = std::size_t{64} << 20;

    static bool readPayload(platform::openpgp::DecryptedData& decrypted,
                            platform::io::ByteBuffer& plaintext,
                            std::vector<platform::openpgp::Signature>& signatures) {
        // The structure read as the filter reads it, so that its scan is fuzzed with the loop.
        platform::mime::PartAllowance parts;
        platform::mime::StructureScan structure(parts);
        return Decryptor::readPayload(
            decrypted, plaintext, signatures, kPlaintextCeiling, nullptr, nullptr, &structure);
    }

    // The same into a result, with the layouts of the plaintext's multiparts that the save
    // step then takes.
    static bool readPayload(platform::openpgp::DecryptedData& decrypted,
                            Decryptor::DecryptedMessage& result,
                            std::vector<platform::openpgp::Signature>& signatures) {
        platform::mime::PartAllowance parts;
        platform::mime::StructureScan structure(parts);
        bool read = Decryptor::readPayload(decrypted,
                                           result.plaintext,
                                           signatures,
                                           kPlaintextCeiling,
                                           nullptr,
                                           nullptr,
                                           &structure);
        result.layouts = structure.takeLayouts();
        return read;
    }

    static bool assemble(Decryptor::DecryptedMessage& result,
                         const std::vector<platform::openpgp::Signature>& signatures) {
        return Decryptor::assemble(result, signatures);
    }
};

namespace fuzz {

// Writes a result as the filter's one write does, into /dev/null instead of standard output.
inline void writeResult(const Decryptor::DecryptedMessage& result) {
    static int devNull = -1;
    if (devNull < 0) {
        devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0) {
            std::abort();
        }
    }
    result.output.writeTo(devNull);
}

}  // namespace fuzz
