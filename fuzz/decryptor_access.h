// The fuzz targets' way into the steps of Decryptor::decrypt: start-up, the payload loop over a
// decrypted-data stream they feed directly, and the result assembly. Fuzz builds only.
#pragma once

#include "filter/decryptor.h"
#include "filter/mime_support/stable_id_message.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

struct DecryptorFuzzAccess {
    static void startUp() { Decryptor::startUp(); }

    static bool readPayload(platform::openpgp::DecryptedData& decrypted,
                            platform::io::ByteBuffer& plaintext,
                            std::vector<platform::openpgp::Signature>& signatures) {
        return Decryptor::readPayload(decrypted, plaintext, signatures);
    }

    static bool assemble(Decryptor::StableIdMessage& message,
                         const platform::io::ByteBuffer& plaintext,
                         const std::vector<platform::openpgp::Signature>& signatures) {
        return Decryptor::assemble(message, plaintext, signatures);
    }
};

namespace fuzz {

// Standard output goes to /dev/null. The result assembly closes descriptor 1 after its one
// write, so every run ends by putting /dev/null back.
inline void holdStandardOutput() {
    static int devNull = -1;
    if (devNull < 0) {
        devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0) {
            std::abort();
        }
    }
    if (::dup2(devNull, STDOUT_FILENO) < 0) {
        std::abort();
    }
}

}  // namespace fuzz
