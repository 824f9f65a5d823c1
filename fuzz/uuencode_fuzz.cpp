// The uuencode decoder ("begin" line, length-prefixed lines, "end") under short reads.
#include "fuzz/fuzz_support.h"
#include "platform/mime/codec/uuencode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Octets octets(data, size);
    std::size_t chunk = fuzz::takeChunk(octets);
    return fuzz::guarded([&] { fuzz::decodeTwoWays<platform::mime::UuDecoder>(octets, chunk); });
}
