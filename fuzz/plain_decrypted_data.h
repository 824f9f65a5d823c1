// A decrypted-data stream over octets given in the clear, so that fuzzing reaches what comes
// after decryption; its modification detection code always holds.
#pragma once

#include "fuzz/fuzz_support.h"
#include "platform/openpgp/opening.h"

namespace fuzz {

class PlainDecryptedData final : public platform::openpgp::DecryptedData {
  public:
    PlainDecryptedData(Octets octets, std::size_t chunk) : stream_(octets, chunk) {}

    platform::io::InputStream& stream() override { return stream_; }

    bool integrityProtected() const override { return true; }

    // Drains what the payload left unread, as the real check does before comparing.
    void verify() override { platform::io::drain(stream_); }

  private:
    TrickleInput stream_;
};

}  // namespace fuzz
