// The base64 decoder (RFC 2045 §6.8) under short reads, and the encoder's output read back.
#include "fuzz/fuzz_support.h"
#include "platform/mime/codec/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        fuzz::decodeTwoWays<platform::mime::Base64Decoder>(octets, chunk);
        fuzz::VectorOutput encoded;
        platform::mime::encodeBase64(octets, encoded);
        fuzz::Drained back =
            fuzz::decodeTwoWays<platform::mime::Base64Decoder>(encoded.octets, chunk);
        if (back.failure ||
            !std::equal(back.octets.begin(), back.octets.end(), octets.begin(), octets.end())) {
            std::abort();  // encoding does not read back
        }
    });
}
