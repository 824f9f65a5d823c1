// The fuzz targets' way into the steps of Decryptor::decrypt: start-up, the payload loop over a
// decrypted-data stream they feed directly, the result assembly, and the write of a result to
// /dev/null. Fuzz builds only.
#pragma once

#include "filter/decrypted_message.h"
#include "filter/decryptor.h"
#include "platform/failure.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

// A few kilobytes of compressed data may legitimately inflate to gigabytes: the payload loop
// writes into this instead, which fails past 64 MiB, far below the fuzzers' memory limit.
class CappedPlaintext final : public platform::io::OutputStream {
  public:
    static constexpr std::size_t kCap = std::size_t{64} << 20;

    explicit CappedPlaintext(platform::io::OutputStream& out) : out_(out) {}

    void write(std::span<const std::uint8_t> data) override {
        if (data.size() > kCap - written_) {
            throw platform::Failure(platform::FailureKind::OpenPgp,
                                    "plaintext over the fuzz targets' cap");
        }
        written_ += data.size();
        out_.write(data);
    }

  private:
    platform::io::OutputStream& out_;
    std::size_t written_ = 0;
};

}  // namespace fuzz

struct DecryptorFuzzAccess {
    static void startUp() { Decryptor::startUp(); }

    // The payload loop, its plaintext capped.
    static bool readPayload(platform::openpgp::DecryptedData& decrypted,
                            platform::io::ByteBuffer& plaintext,
                            std::vector<platform::openpgp::Signature>& signatures) {
        fuzz::CappedPlaintext capped(plaintext);
        return Decryptor::readPayload(decrypted, capped, signatures);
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
