// The quoted-printable decoder (RFC 2045 §6.7) under short reads, and the encoder's output
// decoded again.
#include "fuzz/fuzz_support.h"
#include "platform/mime/codec/quoted_printable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] {
        fuzz::decodeTwoWays<platform::mime::QuotedPrintableDecoder>(octets, chunk);
        fuzz::VectorOutput encoded;
        platform::mime::encodeQuotedPrintable(octets, encoded);
        fuzz::Drained back =
            fuzz::decodeTwoWays<platform::mime::QuotedPrintableDecoder>(encoded.octets, chunk);
        if (back.failure) {
            std::abort();  // the encoder wrote what its decoder refuses
        }
        // The encoder writes every line break as CR LF; otherwise the octets come back.
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < octets.size(); ++i) {
            if (octets[i] == '\r' || octets[i] == '\n') {
                expected.push_back('\r');
                expected.push_back('\n');
                if (octets[i] == '\r' && i + 1 < octets.size() && octets[i + 1] == '\n') {
                    ++i;
                }
            } else {
                expected.push_back(octets[i]);
            }
        }
        if (back.octets != expected) {
            std::abort();
        }
    });
}
